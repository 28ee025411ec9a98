#pragma once
// What the benchmarks share: their command line (`--list`, `--filter PREFIX`), which figures a filter asks for, and
// the timing shapes they repeat (one call timed in microseconds, the median of rounds, the best of a few runs).
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

/// Microseconds `fn` takes, once.
template <class F>
double TimeUs(F&& fn) {
    const auto start = Clock::now();
    fn();
    return Us(Clock::now() - start);
}

/// The middle value (the upper one of an even count); 0 for none.
inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

/// The lowest of `runs` measurements: on a shared, noisy machine the quietest run is the honest one.
template <class F>
double BestOf(int runs, F&& measure) {
    double best = 0;
    for (int k = 0; k < runs; ++k) {
        const double v = measure();
        if (k == 0 || v < best) best = v;
    }
    return best;
}

/// The common command line: `--list` prints the figure names, `--filter PREFIX` keeps the figures it names.
struct Args {
    bool list = false;
    std::string filter;  ///< empty: every figure
};
inline Args ParseArgs(int argc, char** argv) {
    Args a;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--list")) a.list = true;
        if (!std::strcmp(argv[i], "--filter") && i + 1 < argc) a.filter = argv[++i];
    }
    return a;
}

/// A figure is wanted when the filter is empty or a prefix of its name.
inline bool Wanted(const std::string& filter, const std::string& name) {
    return filter.empty() || name.rfind(filter, 0) == 0;
}
/// A group of figures measured together runs when the filter is a prefix of the group's name or names one of its
/// figures in full (the group's name is a prefix of the filter).
inline bool GroupWanted(const std::string& filter, const std::string& group) {
    return Wanted(filter, group) || filter.rfind(group, 0) == 0;
}

}  // namespace bench
