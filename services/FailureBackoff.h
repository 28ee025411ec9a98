#pragma once
#include <cstdint>
#include <string>

#include "services/Storage.h"

namespace services {

// Growing back-off after failures per key (a player, an address), kept in the storage so that it holds across
// every process of a shared store. Used for guesses of room and join codes.
class FailureBackoff {
public:
    using Settings = BackoffSettings;
    FailureBackoff(Storage& storage, std::string name, Settings settings)
        : storage_(storage), name_(std::move(name)), settings_(settings) {}

    /// Milliseconds the key must still wait at nowMs; 0 when it may try
    int64_t WaitMs(const std::string& key, int64_t nowMs) {
        return settings_.freeFailures <= 0 ? 0 : storage_.BackoffWaitMs(name_ + ":" + key, nowMs);
    }
    /// Counts a failure of key at nowMs
    void Failed(const std::string& key, int64_t nowMs) {
        if (settings_.freeFailures > 0) storage_.BackoffFailed(name_ + ":" + key, nowMs, settings_);
    }

private:
    Storage& storage_;
    std::string name_;
    Settings settings_;
};

}  // namespace services
