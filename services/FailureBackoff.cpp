/*
 * Keeps per key a count of failures and a time until which the key must wait, doubling the wait
 * with each failure beyond the free ones up to a ceiling; one mutex guards the map.
 */
#include "services/FailureBackoff.h"

#include <algorithm>

namespace services {

int64_t FailureBackoff::WaitMs(const std::string& key, int64_t nowMs) {
    if (settings_.freeFailures <= 0) return 0;  // switched off
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return 0;
    return std::max<int64_t>(0, it->second.blockedUntilMs - nowMs);
}

void FailureBackoff::Failed(const std::string& key, int64_t nowMs) {
    if (settings_.freeFailures <= 0) return;
    std::lock_guard lock(mutex_);
    if (nowMs - lastPruneMs_ > 60'000) {
        lastPruneMs_ = nowMs;
        std::erase_if(entries_, [&](const auto& e) { return nowMs - e.second.lastMs > settings_.forgetMs; });
    }
    Entry& e = entries_[key];
    if (e.failures > 0 && nowMs - e.lastMs > settings_.forgetMs) e = Entry{};
    ++e.failures;
    e.lastMs = nowMs;
    const int over = e.failures - settings_.freeFailures;
    if (over <= 0) return;
    // With 5 free failures the sixth waits firstMs, the seventh twice that, the eighth four times,
    // until longestMs caps it.
    const int64_t wait = std::min(settings_.longestMs, settings_.firstMs << std::min(over - 1, 30));
    e.blockedUntilMs = nowMs + wait;
}

}  // namespace services
