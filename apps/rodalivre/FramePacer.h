#pragma once
#include <chrono>
#include <functional>
#include <thread>

// Paces the real-time main loop: frames start no faster than the target frame rate or the cap, whichever is
// lower, and the rest of each frame is slept, never spun (a swap that does not wait for the display, as with
// vsync off or under a virtual display, would otherwise run the loop as fast as the CPU goes).
class FramePacer {
public:
    using Clock = std::chrono::steady_clock;
    /// The clock and the sleep (real ones by default; tests give a fake clock).
    struct Hooks {
        std::function<Clock::time_point()> now = [] { return Clock::now(); };
        std::function<void(Clock::time_point)> sleepUntil = [](Clock::time_point t) { std::this_thread::sleep_until(t); };
    };

    FramePacer();
    explicit FramePacer(Hooks hooks);

    /// Frames per second the loop runs at: the target (0 or less = none) held to the cap (0 or less = 60).
    static double Rate(int targetFrameRate, int cap);
    /// Sleeps until the next frame is due, then returns the seconds since the previous frame started (0 for the
    /// first). A frame that overran its time starts at once, and the next ones are not hurried to catch up.
    double Next(int targetFrameRate, int cap);
    /// When the frame Next() last returned for started (the clock reading its seconds are counted from).
    Clock::time_point frameStart() const { return last_; }

private:
    Hooks hooks_;
    bool started_ = false;
    Clock::time_point last_;   // start of the previous frame
};
