// Ride figures every vehicle must keep: it runs straight when not steered, it stays parked when left alone, and
// what a rider measures (top speed, pull, braking, turning) does not depend on the physics step. Real physics,
// scripted presses of the on-screen buttons, simulated time; every figure is printed as a BENCH line.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/RideKit.h"
#include "engine/core/Math.h"

using namespace ridekit;
using engine::Quaternion;
using engine::Vector3;

namespace {

constexpr double kFrame = 1.0 / 60;

/// What a rider checks on one vehicle; the bicycles are measured at their own, lower speeds.
struct Rig {
    const char* vehicle;
    float pull;   ///< m/s the pull is timed to
    float brake;  ///< m/s braking starts from
    float turn;   ///< m/s the full-lock circle is ridden at
};
const Rig kRigs[] = {
    {"StreetBike", 14, 20, 15}, {"DirtBike", 14, 20, 15}, {"PoliceBike", 14, 20, 15},
    {"Trike", 14, 20, 15},      {"CityBike", 6, 8, 6},    {"Bmx", 6, 8, 6},
};

/// Holds the heading line of a run: the start point and the direction the vehicle pointed at the start.
struct Line {
    Vector3 start, heading;
    float yaw = 0, worstHeading = 0, worstDrift = 0;
    void Begin(Ride& r) {
        start = r.moto().transform().position();
        yaw = r.Yaw();
        heading = Quaternion::Euler(0, yaw, 0) * Vector3::forward();
        worstHeading = worstDrift = 0;
    }
    void Track(Ride& r) {
        worstHeading = std::max(worstHeading, std::fabs(HeadingChange(yaw, r.Yaw())));
        Vector3 d = r.moto().transform().position() - start;
        d.y = 0;
        worstDrift = std::max(worstDrift, (d - heading * Vector3::Dot(d, heading)).Magnitude());
    }
};

std::function<void(engine::World&)> Step(float seconds) {
    return [seconds](engine::World& w) { w.time().SetFixedDeltaTime(seconds); };
}

/// Full throttle from rest for 40 s: top speed, time to `pull` m/s, and the line held on the way.
struct Pull {
    float top = 0;
    double timeTo = -1;
    Line line;
    bool upright = true;
};
Pull FullThrottleFromRest(const Rig& rig, float step) {
    Ride r(rig.vehicle, {0, 0, 0}, 0, Step(step));
    r.controls().ChangeControllerMode(false);
    Pull p;
    p.line.Begin(r);
    r.Hold(r.Throttle());
    double t = 0;
    r.Run(40, [&] {
        t += kFrame;
        p.top = std::max(p.top, r.Speed());
        if (p.timeTo < 0 && r.Speed() >= rig.pull) p.timeTo = t;
        p.line.Track(r);
        p.upright = p.upright && r.Upright(30) && r.moto().enabled();
        return true;
    });
    return p;
}

/// Metres from the first press of the brake at `from` m/s to standstill.
float BrakingDistance(const Rig& rig, float step) {
    Ride r(rig.vehicle, {0, 0, 0}, 0, Step(step));
    r.controls().ChangeControllerMode(false);
    r.Launch(rig.brake);
    const Vector3 start = r.moto().transform().position();
    r.Hold(r.Brake());
    r.Run(15, [&] { return r.ForwardSpeed() > 0; });
    return Vector3::Distance(start, r.moto().transform().position());
}

/// The circle ridden at full right lock, holding the pace: its radius (m, −1 when it never closed) and the
/// slowest speed on it (m/s).
struct Circle {
    float radius = -1, slowest = 0;
};
Circle TurnRadius(const Rig& rig, float step) {
    Ride r(rig.vehicle, {0, 0, 0}, 0, Step(step));
    r.controls().ChangeControllerMode(false);
    r.Launch(rig.turn);
    r.Run(1.0, [&] { return KeepPace(r, rig.turn); });
    r.Hold(r.Right());
    r.Run(1.5, [&] { return KeepPace(r, rig.turn); });
    float turned = 0, last = r.Yaw(), path = 0;
    Vector3 prev = r.moto().transform().position();
    Circle c;
    c.slowest = r.Speed();
    r.Run(40, [&] {
        KeepPace(r, rig.turn);
        c.slowest = std::min(c.slowest, r.Speed());
        turned += HeadingChange(last, r.Yaw());
        last = r.Yaw();
        const Vector3 p = r.moto().transform().position();
        path += Vector3::Distance(p, prev);
        prev = p;
        return std::fabs(turned) < 360;
    });
    if (std::fabs(turned) >= 360) c.radius = float(path / (2 * M_PI));
    return c;
}

}  // namespace

TEST(StraightLine, UnsteeredEveryVehicleKeepsItsHeadingAtEverySteadySpeedAndUnderFullThrottle) {
    for (const Rig& rig : kRigs) {
        SCOPED_TRACE(rig.vehicle);
        const Pull full = FullThrottleFromRest(rig, 0.02f);
        EXPECT_TRUE(full.upright);
        EXPECT_LE(full.line.worstHeading, 3.0f) << "full throttle from rest, 40 s";
        Figure(rig.vehicle, "full_throttle_heading_change", full.line.worstHeading, "deg");
        // Every 5 m/s from 5 m/s, and just under the top speed.
        std::vector<float> speeds;
        for (float v = 5; v < full.top - 1; v += 5) speeds.push_back(v);
        speeds.push_back(full.top - 0.5f);
        for (float speed : speeds) {
            SCOPED_TRACE(speed);
            Ride r(rig.vehicle);
            r.controls().ChangeControllerMode(false);
            r.Launch(speed);
            Line line;
            line.Begin(r);
            bool riding = true;
            r.Run(20, [&] {
                KeepPace(r, speed);
                line.Track(r);
                riding = riding && r.Upright(30) && r.moto().enabled();
                return true;
            });
            EXPECT_TRUE(riding);
            EXPECT_LE(line.worstHeading, 3.0f);
            EXPECT_LE(line.worstDrift, 1.0f);
            EXPECT_NEAR(r.Speed(), speed, 2.0f) << "the pace was held";
            Figure(rig.vehicle, "straight_drift_" + std::to_string(int(std::lround(speed))) + "ms", line.worstDrift,
                   "m");
        }
    }
}

TEST(AtRest, LeftAloneOnFlatGroundEveryVehicleStaysWithinFiveCentimetresForTwoMinutes) {
    for (const Rig& rig : kRigs) {
        SCOPED_TRACE(rig.vehicle);
        Ride r(rig.vehicle);
        const Vector3 start = r.moto().transform().position();
        float moved = 0;
        r.Run(120, [&] {
            Vector3 d = r.moto().transform().position() - start;
            d.y = 0;
            moved = std::max(moved, d.Magnitude());
            return true;
        });
        EXPECT_LE(moved, 0.05f);
        EXPECT_TRUE(r.Upright(10));
        Figure(rig.vehicle, "parked_creep_120s", moved, "m");
    }
}

TEST(StepSize, RideFiguresAgreeWithinFivePercentAtStepsOfOneFiftiethOneHundredthAndOneHundredTwentieth) {
    const float steps[] = {0.02f, 0.01f, 1.0f / 120};
    for (const Rig& rig : kRigs) {
        SCOPED_TRACE(rig.vehicle);
        std::vector<std::array<float, 4>> at;  // top speed, pull time, braking distance, turn radius per step
        for (float step : steps) {
            SCOPED_TRACE(step);
            const Pull p = FullThrottleFromRest(rig, step);
            const Circle circle = TurnRadius(rig, step);
            // The throttle holds the pace round the circle at every step: a tyre sliding at full lock drags the
            // vehicle down, and a slower vehicle turns a tighter circle.
            EXPECT_GE(circle.slowest, rig.turn * 0.95f) << "lost pace at full lock";
            at.push_back({p.top, float(p.timeTo), BrakingDistance(rig, step), circle.radius});
        }
        const char* names[] = {"top_speed", "pull_time", "brake_distance", "turn_radius"};
        const char* units[] = {"m/s", "s", "m", "m"};
        for (int k = 0; k < 4; ++k) {
            auto value = [&](size_t i) { return at[i][k]; };
            const float base = value(0);
            ASSERT_GT(base, 0) << names[k] << " not measured";
            for (size_t i = 1; i < at.size(); ++i) {
                EXPECT_NEAR(value(i) / base, 1.0f, 0.05f) << names[k] << " at step " << steps[i] << ": " << value(i)
                                                           << " against " << base;
                Figure(rig.vehicle, std::string(names[k]) + "_step_ratio_" + std::to_string(i), value(i) / base, "x");
            }
            Figure(rig.vehicle, names[k], base, units[k]);
        }
    }
}
