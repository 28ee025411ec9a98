#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace services {

// Growing back-off after failures per key (a player, an address): the first `freeFailures` cost nothing; each one
// after that shuts the key out for twice as long as the one before, from `firstMs` up to `longestMs`. A key without
// a failure for `forgetMs` starts afresh. Used for guesses of room and join codes.
class FailureBackoff {
public:
    struct Settings {
        int freeFailures = 5;
        int64_t firstMs = 1000;
        int64_t longestMs = 300'000;
        int64_t forgetMs = 600'000;
    };
    explicit FailureBackoff(Settings settings) : settings_(settings) {}

    /// Milliseconds the key must still wait at nowMs; 0 when it may try
    int64_t WaitMs(const std::string& key, int64_t nowMs);
    /// Counts a failure of key at nowMs
    void Failed(const std::string& key, int64_t nowMs);

private:
    struct Entry {
        int failures = 0;
        int64_t lastMs = 0;
        int64_t blockedUntilMs = 0;
    };
    Settings settings_;
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    int64_t lastPruneMs_ = 0;
};

}  // namespace services
