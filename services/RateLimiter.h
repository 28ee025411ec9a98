#pragma once
#include <cstdint>
#include <string>

#include "services/Storage.h"

namespace services {

// Token buckets per key (a player id, or an address for sign-in), kept in the storage so that every process on a
// shared store spends from the same bucket. A key may spend `burst` requests at once and earns `perSecond` back.
class RateLimiter {
public:
    /// `name` keeps the buckets of different limits apart in the storage
    RateLimiter(Storage& storage, std::string name, double burst, double perSecond)
        : storage_(storage), name_(std::move(name)), burst_(burst), perSecond_(perSecond) {}
    /// Takes one token for key at time nowMs; false when the bucket is empty. A burst of 0 disables the limit.
    bool Allow(const std::string& key, int64_t nowMs) {
        return burst_ <= 0 || storage_.TakeToken(name_ + ":" + key, burst_, perSecond_, nowMs);
    }

private:
    Storage& storage_;
    std::string name_;
    double burst_, perSecond_;
};

}  // namespace services
