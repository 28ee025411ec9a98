#pragma once
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace services {

enum class LogLevel { Debug = 0, Info = 1, Warn = 2, Error = 3, Off = 4 };

// Structured log: one JSON object per line on standard error. Callers pass only what is safe to keep: never a token,
// a credential, a key or a request body.
class ServiceLog {
public:
    explicit ServiceLog(LogLevel level = LogLevel::Info) : level_(level) {}
    using Fields = std::vector<std::pair<std::string, std::string>>;

    bool Enabled(LogLevel level) const { return level >= level_; }
    /// Writes {"t":…,"level":…,"msg":…, fields…} when level is enabled
    void Write(LogLevel level, std::string_view message, const Fields& fields = {});
    void Info(std::string_view m, const Fields& f = {}) { Write(LogLevel::Info, m, f); }
    void Warn(std::string_view m, const Fields& f = {}) { Write(LogLevel::Warn, m, f); }
    void Error(std::string_view m, const Fields& f = {}) { Write(LogLevel::Error, m, f); }
    static bool ParseLevel(std::string_view text, LogLevel& level);

private:
    LogLevel level_;
    std::mutex mutex_;
};

}  // namespace services
