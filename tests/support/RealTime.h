#pragma once
// Real-time budgets of the tests that wait on the wall clock: for another process, a socket, a worker thread, or a
// server's own timer. Under emulation (scripts/test-arm64 runs the arm64 build under qemu-user) every program runs
// several times slower than natively, so the runner sets RL_TEST_TIME_SCALE and every budget taken through here
// stretches by that factor. Only how long a test may wait changes, never what it checks.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace support {

/// The factor real-time budgets are multiplied by: RL_TEST_TIME_SCALE, a number from 1 to 100; 1 when unset. Any
/// other value ends the test program with a line saying so (a mistyped factor must not quietly shrink budgets).
inline double RealTimeScale() {
    static const double scale = [] {
        const char* text = std::getenv("RL_TEST_TIME_SCALE");
        if (text == nullptr || *text == '\0') return 1.0;
        char* end = nullptr;
        const double value = std::strtod(text, &end);
        if (end == text || *end != '\0' || !std::isfinite(value) || value < 1 || value > 100) {
            std::fprintf(stderr, "RL_TEST_TIME_SCALE must be a number from 1 to 100, not \"%s\"\n", text);
            std::exit(2);
        }
        return value;
    }();
    return scale;
}

/// `budget` of real time, stretched by RealTimeScale()
template <class Rep, class Period>
std::chrono::steady_clock::duration RealTime(std::chrono::duration<Rep, Period> budget) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double, Period>(budget) * RealTimeScale());
}

/// `seconds` of real time, stretched by RealTimeScale(), in seconds
inline double RealSeconds(double seconds) { return seconds * RealTimeScale(); }

/// The moment `budget` of (stretched) real time from now
template <class Rep, class Period>
std::chrono::steady_clock::time_point RealDeadline(std::chrono::duration<Rep, Period> budget) {
    return std::chrono::steady_clock::now() + RealTime(budget);
}

/// The same in whole seconds rounded up, for a server option or a call that takes whole seconds
inline int RealWholeSeconds(double seconds) { return static_cast<int>(std::ceil(RealSeconds(seconds))); }

}  // namespace support
