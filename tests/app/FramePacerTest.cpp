#include <gtest/gtest.h>

#include <vector>

#include "apps/rodalivre/FramePacer.h"

namespace {

using Clock = FramePacer::Clock;
using namespace std::chrono_literals;

// A clock that only moves when the loop sleeps or works.
struct FakeTime {
    Clock::time_point now{};
    std::vector<Clock::duration> sleeps;
    FramePacer Pacer() {
        FramePacer::Hooks h;
        h.now = [this] { return now; };
        h.sleepUntil = [this](Clock::time_point t) {
            if (t > now) {
                sleeps.push_back(t - now);
                now = t;
            }
        };
        return FramePacer(h);
    }
};

}  // namespace

TEST(FramePacer, SleepsEachFrameToTheLowerOfTargetAndCap) {
    struct Case { int target, cap; double fps; };
    const Case cases[] = {
        {1000, 60, 60},    // the game's target of 1000 with a 60 Hz display: 60, sleeping
        {1000, 0, 60},     // no refresh rate known: 60
        {30, 60, 30},      // a target below the cap holds
        {-1, 144, 144},    // no target: the cap
        {1000, 1000, 1000},
    };
    for (const Case& c : cases) {
        FakeTime t;
        FramePacer pacer = t.Pacer();
        EXPECT_EQ(pacer.Next(c.target, c.cap), 0);
        double total = 0;
        const int frames = 120;
        for (int i = 0; i < frames; ++i) {
            t.now += 1ms;   // the frame's work
            total += pacer.Next(c.target, c.cap);
        }
        EXPECT_NEAR(total, frames / c.fps, 1e-6) << c.target << " / " << c.cap;
        EXPECT_EQ(t.sleeps.size(), size_t(c.fps >= 1000 ? 0 : frames)) << "every frame sleeps its spare time";
    }
}

TEST(FramePacer, ASlowFrameStartsTheNextAtOnceWithoutACatchUpBurst) {
    FakeTime t;
    FramePacer pacer = t.Pacer();
    pacer.Next(1000, 50);   // 20 ms frames
    t.now += 100ms;         // a hitch
    EXPECT_NEAR(pacer.Next(1000, 50), 0.1, 1e-9);
    EXPECT_TRUE(t.sleeps.empty());
    t.now += 2ms;
    EXPECT_NEAR(pacer.Next(1000, 50), 0.02, 1e-9) << "the frame after the hitch is a whole frame again";
    ASSERT_EQ(t.sleeps.size(), 1u);
    EXPECT_EQ(t.sleeps[0], 18ms);
}
