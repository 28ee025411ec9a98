// What a full chat costs a frame of the world scene: the console holding its 100 lines of long words (a rider who
// sends lines without spaces, each wrapped character by character) against 100 short lines, in the same run.
// Frames are timed on this thread's CPU clock (a loaded machine's waits do not count), medians of 60 frames.
//   BENCH ui.chat_frame_ms_short_100 <ms> ms     a frame with 100 short chat lines (the baseline)
//   BENCH ui.chat_frame_ms_wide_100 <ms> ms      a frame with 100 lines of 500 letters without a space
//   BENCH ui.chat_wide_vs_short <r> x
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/WorldKit.h"
#include "game/0Cenas/Motos/Systems/Chat/Scripts/Console.h"

using namespace worldtest;

namespace {

double FrameMs(const std::string& line) {
    WorldRide ride;
    Console* console = ride.w().FindObjectOfType<Console>();
    if (!console) return -1;
    for (int i = 0; i < 100; ++i) console->MessageAppend(line + " " + std::to_string(i));
    ride.Run(0.1);
    auto cpuMs = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
    };
    std::vector<double> t;
    for (int i = 0; i < 60; ++i) {
        const double start = cpuMs();
        ride.Run(1.0 / 60);
        t.push_back(cpuMs() - start);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--list") {
        std::printf("ui.chat_frame_ms_short_100\nui.chat_frame_ms_wide_100\nui.chat_wide_vs_short\n");
        return 0;
    }
    const double shortMs = FrameMs("Bia: bora?");
    const double wideMs = FrameMs("Bot: " + std::string(500, 'W'));
    std::printf("BENCH ui.chat_frame_ms_short_100 %.3f ms\n", shortMs);
    std::printf("BENCH ui.chat_frame_ms_wide_100 %.3f ms\n", wideMs);
    std::printf("BENCH ui.chat_wide_vs_short %.3f x\n", shortMs > 0 ? wideMs / shortMs : 0.0);
    return shortMs > 0 && wideMs > 0 ? 0 : 1;
}
