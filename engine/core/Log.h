#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

enum class LogLevel { Info, Warning, Error };

/// The log of one World: English lines, echoed to stderr, kept for tests to read, passed to sinks.
class Log {
public:
    using Sink = std::function<void(LogLevel, std::string_view)>;

    void Info(std::string_view line) { Write(LogLevel::Info, line); }
    void Warning(std::string_view line) { Write(LogLevel::Warning, line); }
    void Error(std::string_view line) { Write(LogLevel::Error, line); }
    /// Thread-safe.
    void Write(LogLevel level, std::string_view line);

    /// Adds a receiver of every later line; returns an id for RemoveSink.
    int AddSink(Sink sink);
    void RemoveSink(int id);
    /// Echo lines to stderr (default on).
    void SetEcho(bool on) { echo_ = on; }
    /// Prefix for echoed lines, e.g. "host" or "client 1".
    void SetName(std::string name) { name_ = std::move(name); }

    /// True when a captured line contains text (at the given level, or any level).
    bool Contains(std::string_view text) const;
    bool Contains(LogLevel level, std::string_view text) const;
    size_t Count(LogLevel level) const;
    void Clear();

    /// The most recent lines (up to 10,000), oldest first.
    std::vector<std::pair<LogLevel, std::string>> lines;

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<int, Sink>> sinks_;
    int nextSink_ = 1;
    bool echo_ = true;
    std::string name_;
};

/// Log through the current World, or stderr when no World runs.
void LogInfo(std::string_view line);
void LogWarning(std::string_view line);
void LogError(std::string_view line);

}  // namespace engine
