#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace services {

// Token buckets per key (a player id, or an address for sign-in). A key may spend `burst` requests at once and
// earns `perSecond` back; buckets that have refilled are forgotten so the table stays small.
class RateLimiter {
public:
    RateLimiter(double burst, double perSecond) : burst_(burst), perSecond_(perSecond) {}
    /// Takes one token for key at time nowMs; false when the bucket is empty. A burst of 0 disables the limit.
    bool Allow(const std::string& key, int64_t nowMs);

private:
    struct Bucket {
        double tokens;
        int64_t lastMs;
    };
    double burst_, perSecond_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
    int64_t lastPruneMs_ = 0;
};

}  // namespace services
