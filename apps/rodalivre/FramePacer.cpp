/*
 * Spaces frames by measuring each due time from the previous frame's start, reading time only
 * through the hooks. The first call to Next just records that start.
 */
#include "FramePacer.h"

#include <algorithm>

FramePacer::FramePacer() : FramePacer(Hooks{}) {}
FramePacer::FramePacer(Hooks hooks) : hooks_(std::move(hooks)) {}

double FramePacer::Rate(int targetFrameRate, int cap) {
    const int limit = cap > 0 ? cap : 60;
    return targetFrameRate > 0 ? std::min(targetFrameRate, limit) : limit;
}

double FramePacer::Next(int targetFrameRate, int cap) {
    Clock::time_point now = hooks_.now();
    if (!started_) {
        started_ = true;
        last_ = now;
        return 0;
    }
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / Rate(targetFrameRate, cap)));
    const Clock::time_point due = last_ + period;
    if (now < due) {
        hooks_.sleepUntil(due);
        // If the sleep wakes early, the due time is used, so no delta is shorter than one period.
        now = std::max(hooks_.now(), due);
    }
    const double delta = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    return delta;
}
