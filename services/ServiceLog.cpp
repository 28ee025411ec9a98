/*
 * Formats each enabled message as one JSON object and writes it to standard error, flushing at
 * once. The text is built before the mutex is taken, so threads wait only for the output itself.
 */
#include "services/ServiceLog.h"

#include <chrono>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace services {

void ServiceLog::Write(LogLevel level, std::string_view message, const Fields& fields) {
    if (!Enabled(level)) return;
    static const char* names[] = {"debug", "info", "warn", "error", "off"};
    nlohmann::json line;
    line["t"] = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    line["level"] = names[static_cast<int>(level)];
    line["msg"] = message;
    // Fields come last, so one named "t", "level" or "msg" replaces the standard value.
    for (const auto& [k, v] : fields) line[k] = v;
    // Replace invalid UTF-8 rather than throw: paths come from outside.
    std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::lock_guard lock(mutex_);
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

// Matches exact lower-case names; level is left untouched when nothing matches.
bool ServiceLog::ParseLevel(std::string_view text, LogLevel& level) {
    static const std::pair<const char*, LogLevel> table[] = {
        {"debug", LogLevel::Debug}, {"info", LogLevel::Info}, {"warn", LogLevel::Warn},
        {"error", LogLevel::Error}, {"off", LogLevel::Off}};
    for (const auto& [name, value] : table)
        if (text == name) {
            level = value;
            return true;
        }
    return false;
}

}  // namespace services
