/*
 * Keeps a bounded list of log lines, echoes them to stderr and hands them to registered sinks. One
 * mutex guards the lines and the sink list in the methods here, while the sinks themselves run
 * after it is released. The free functions at the end go to the current World's log, or print
 * directly when there is none.
 */
#include "engine/core/Log.h"

#include <cstdio>

#include "engine/core/World.h"

namespace engine {

namespace {
constexpr size_t kMaxLines = 10000;
const char* LevelName(LogLevel l) {
    switch (l) {
        case LogLevel::Info: return "info";
        case LogLevel::Warning: return "warning";
        default: return "error";
    }
}
}  // namespace

void Log::Write(LogLevel level, std::string_view line) {
    std::vector<Sink> sinks;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // At 10,000 lines the oldest 5,000 go in one erase, so the vector is shifted once per
        // 5,000 writes instead of on each one.
        if (lines.size() >= kMaxLines) lines.erase(lines.begin(), lines.begin() + kMaxLines / 2);
        lines.emplace_back(level, std::string(line));
        if (echo_) {
            if (name_.empty())
                std::fprintf(stderr, "[%s] %.*s\n", LevelName(level), static_cast<int>(line.size()), line.data());
            else
                std::fprintf(stderr, "[%s] %s: %.*s\n", LevelName(level), name_.c_str(), static_cast<int>(line.size()),
                             line.data());
        }
        // Copies the callbacks so they can run without the lock: a sink that logs or removes a
        // sink would otherwise block on this non-recursive mutex. A sink removed meanwhile may
        // still get this line.
        for (auto& s : sinks_) sinks.push_back(s.second);
    }
    for (auto& s : sinks) s(level, line);
}

int Log::AddSink(Sink sink) {
    std::lock_guard<std::mutex> lock(mutex_);
    int id = nextSink_++;
    sinks_.emplace_back(id, std::move(sink));
    return id;
}

void Log::RemoveSink(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(sinks_, [id](auto& s) { return s.first == id; });
}

bool Log::Contains(std::string_view text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& l : lines)
        if (l.second.find(text) != std::string::npos) return true;
    return false;
}

bool Log::Contains(LogLevel level, std::string_view text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& l : lines)
        if (l.first == level && l.second.find(text) != std::string::npos) return true;
    return false;
}

size_t Log::Count(LogLevel level) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (auto& l : lines) n += l.first == level;
    return n;
}

void Log::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines.clear();
}

static void LogVia(LogLevel level, std::string_view line) {
    if (World* w = World::Current()) {
        w->log().Write(level, line);
    } else {
        // The explicit length is needed because a string_view need not end in a null character.
        std::fprintf(stderr, "[%s] %.*s\n", LevelName(level), static_cast<int>(line.size()), line.data());
    }
}

void LogInfo(std::string_view line) { LogVia(LogLevel::Info, line); }
void LogWarning(std::string_view line) { LogVia(LogLevel::Warning, line); }
void LogError(std::string_view line) { LogVia(LogLevel::Error, line); }

}  // namespace engine
