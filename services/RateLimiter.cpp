/*
 * Spends one token per request from a per-key bucket that is topped up from the time since that
 * key's last call, so no timer is needed.
 */
#include "services/RateLimiter.h"

#include <algorithm>

namespace services {

bool RateLimiter::Allow(const std::string& key, int64_t nowMs) {
    if (burst_ <= 0) return true;
    std::lock_guard lock(mutex_);
    if (nowMs - lastPruneMs_ > 60'000) {
        lastPruneMs_ = nowMs;
        for (auto it = buckets_.begin(); it != buckets_.end();) {
            double refilled = it->second.tokens + (nowMs - it->second.lastMs) / 1000.0 * perSecond_;
            // A refilled bucket equals the one try_emplace would build, so forgetting it changes
            // no answer.
            it = refilled >= burst_ ? buckets_.erase(it) : std::next(it);
        }
    }
    auto [it, fresh] = buckets_.try_emplace(key, Bucket{burst_, nowMs});
    Bucket& b = it->second;
    if (!fresh) {
        b.tokens = std::min(burst_, b.tokens + std::max<int64_t>(0, nowMs - b.lastMs) / 1000.0 * perSecond_);
        b.lastMs = nowMs;
    }
    if (b.tokens < 1.0) return false;
    b.tokens -= 1.0;
    return true;
}

}  // namespace services
