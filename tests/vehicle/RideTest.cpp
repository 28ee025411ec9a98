// Ride scenarios: real physics, scripted presses of the on-screen buttons, simulated time. Each prints the
// figures a rider would feel as BENCH lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "tests/support/RideKit.h"
#include "engine/core/Math.h"

using namespace ridekit;
using engine::Quaternion;
using engine::Vector3;

namespace {

class FullThrottle : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(FullThrottle, ShiftsThroughTheGearsWithCutsReachesFiftyKmhAndStaysUpright) {
    const std::string vehicle = GetParam();
    Ride r(vehicle);
    r.controls().ChangeControllerMode(false);
    MotoController& m = r.moto();
    r.Hold(r.Throttle());

    std::vector<int> gears;            // gears in effect, in order, cuts (0) left out
    std::vector<double> cuts;          // length of every torque cut after the start
    double t = 0, cutStart = -1, t14 = -1, t100 = -1, top = 0;
    bool upright = true;
    r.Run(30.0, [&] {
        t += 1.0 / 60;
        const int g = m.engineSettings.currentGear;
        if (g == 0 && cutStart < 0) cutStart = t;
        if (g != 0 && cutStart >= 0) {
            cuts.push_back(t - cutStart);
            cutStart = -1;
        }
        if (g != 0 && (gears.empty() || gears.back() != g)) gears.push_back(g);
        if (t14 < 0 && r.Speed() >= 14) t14 = t;
        if (t100 < 0 && r.Speed() >= 100 / 3.6) t100 = t;
        top = std::max(top, double(r.Speed()));
        upright = upright && r.Upright(30);
        return true;
    });
    ASSERT_GE(gears.size(), 3u);
    EXPECT_EQ(gears[0], 1);
    EXPECT_EQ(gears[1], 2);
    EXPECT_EQ(gears[2], 3);
    ASSERT_GE(cuts.size(), 3u);
    // Seen frame by frame: the cut lasts its 0.15 s plus at most the wait for the next frame and physics step.
    for (double c : cuts) {
        EXPECT_GE(c, 0.15 - 1.0 / 60) << "every change cuts the drive torque for 0.15 s";
        EXPECT_LE(c, 0.15 + 2.5 / 60);
    }
    EXPECT_GT(t14, 0);
    EXPECT_LE(t14, 6.0);
    EXPECT_TRUE(upright);
    Figure(vehicle, "t_to_14ms", t14, "s");
    Figure(vehicle, "t_to_100kmh", t100, "s");
    Figure(vehicle, "top_speed_30s", top, "m/s");
    // The pull a rider expects: 0-100 km/h within 6 s on the street bike, 7 s on the dirt bike; and a top speed
    // band narrow enough to notice a change (street bike 43.3 m/s after 30 s, dirt bike 38.0).
    if (vehicle == "StreetBike") {
        EXPECT_GT(t100, 0);
        EXPECT_LE(t100, 6.0);
        EXPECT_NEAR(top, 43.3, 2.0);
    }
    if (vehicle == "DirtBike") {
        EXPECT_GT(t100, 0);
        EXPECT_LE(t100, 7.0);
        EXPECT_NEAR(top, 38.0, 2.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Vehicles, FullThrottle, ::testing::Values("StreetBike", "DirtBike", "Trike"));

TEST(Ride, FullSteeringAtFifteenTurnsACircleAndLeansIntoIt) {
    Ride r("StreetBike");
    r.controls().ChangeControllerMode(false);
    MotoController& m = r.moto();
    r.Launch(15);
    r.Run(1.0, [&] { return KeepPace(r, 15); });
    r.Hold(r.Right());
    r.Run(1.0, [&] { return KeepPace(r, 15); });

    float turned = 0, last = r.Yaw(), path = 0;
    Vector3 prev = m.transform().position();
    bool upright = true, leansRight = true;
    r.Run(30.0, [&] {
        KeepPace(r, 15);
        turned += HeadingChange(last, r.Yaw());
        last = r.Yaw();
        const Vector3 p = m.transform().position();
        path += Vector3::Distance(p, prev);
        prev = p;
        upright = upright && r.Upright(60);
        leansRight = leansRight && r.Roll() < -10 && std::fabs(r.Roll() - m.turnLeanAmount) < 5;
        return turned < 360;
    });
    ASSERT_GE(turned, 360) << "no full circle within 30 s";
    const double radius = path / (2 * M_PI);
    EXPECT_GE(radius, 8);
    // Not tighter or wider than the lean allows: the lean that balances the turn, atan(a/g), is within 10° of the
    // drawn lean (this replaces an upper bound of 30 m that only held while the bike oversteered).
    const double balanced = std::atan(15.0 * 15.0 / radius / 9.81) * 180 / M_PI;
    EXPECT_NEAR(balanced, std::fabs(m.turnLeanAmount), 10.0);
    EXPECT_TRUE(upright);
    EXPECT_TRUE(leansRight) << "the body rolls into the turn by the lean curve";
    Figure("StreetBike", "turn_radius_15ms", radius, "m");
}

TEST(Ride, CoastsDownBrakesWithinFortyMetresAndReverses) {
    {
        Ride r("StreetBike");
        r.Launch(20);
        float v1 = 0;
        // The first second only sets the baseline; the loss of speed is measured over the three
        // that follow.
        r.Run(1.0);
        v1 = r.Speed();
        r.Run(3.0);
        EXPECT_LT(r.Speed(), v1 - 1) << "coasting slows down";
        EXPECT_GT(r.Speed(), 5) << "but rolls on";
        EXPECT_TRUE(r.Upright(20));
    }
    {
        Ride r("StreetBike");
        r.controls().ChangeControllerMode(false);
        r.Launch(20);
        const Vector3 start = r.moto().transform().position();
        r.Hold(r.Brake());
        // Ends on the first frame without forward motion. Stopping from 20 m/s within 40 m takes
        // an average of 5 m/s² (20² / (2 × 40)).
        r.Run(10, [&] { return r.ForwardSpeed() > 0; });
        const double distance = Vector3::Distance(start, r.moto().transform().position());
        EXPECT_LT(distance, 40);
        EXPECT_TRUE(r.Upright(20));
        Figure("StreetBike", "brake_20ms", distance, "m");
        // Held on from a stop, the brake reverses, but never past the reversing speed.
        float slowest = 0;
        // The brake is still held from the stop above; slowest keeps the most negative forward
        // speed.
        r.Run(4, [&] {
            slowest = std::min(slowest, r.ForwardSpeed());
            return true;
        });
        EXPECT_LT(r.ForwardSpeed(), -1);
        EXPECT_GT(slowest, -(r.moto().engineSettings.reversingSpeed + 0.5f));
    }
}

TEST(Ride, WheelieLiftsSteersAndComesDownOnTheBrake) {
    Ride r("StreetBike");
    r.controls().ChangeControllerMode(false);
    MotoController& m = r.moto();
    r.Launch(10);
    r.Run(0.5, [&] { return KeepPace(r, 10); });
    r.Release(r.Throttle());
    ASSERT_GE(r.Speed(), 8);
    ASSERT_LE(r.Speed(), 12);

    r.Hold(r.Wheelie());
    double lift = -1, t = 0;
    r.Run(1.5, [&] {
        t += 1.0 / 60;
        if (m.isOnWheelie && r.PitchUp() > 10) lift = t;
        return lift < 0;
    });
    ASSERT_GT(lift, 0) << "the front wheel did not come up within 1.5 s";
    Figure("StreetBike", "wheelie_lift", lift, "s");

    // Held up by pulsing the button, steering right yaws the bike on its rear wheel. (The lift is gentle enough to
    // hold a wheelie for seconds, so the pulses keep it between 25° and 40° rather than near 15°.)
    r.Run(1.5, [&] { return r.PitchUp() < 25; });
    const float yaw0 = r.Yaw();
    r.Hold(r.Right());
    bool stayedUp = true;
    r.Run(0.4, [&] {
        const float pitch = r.PitchUp();
        if (pitch > 40) r.Release(r.Wheelie());
        if (pitch < 25) r.Hold(r.Wheelie());
        stayedUp = stayedUp && m.isOnWheelie && pitch < 60;
        return true;
    });
    EXPECT_TRUE(stayedUp);
    EXPECT_GT(HeadingChange(yaw0, r.Yaw()), 10) << "steering on a wheelie turns the bike";
    r.ReleaseAll();

    // Braking brings the nose down.
    r.Hold(r.Brake());
    r.Run(1.5, [&] { return m.isOnWheelie || r.PitchUp() > 3; });
    EXPECT_FALSE(m.isOnWheelie);
    EXPECT_LT(r.PitchUp(), 3);
    r.Run(1.0);  // the lean of the right turn fades once the button is up
    EXPECT_TRUE(r.Upright(30));
}

TEST(Ride, DirtBikeFliesOffARampPitchesInTheAirAndLands) {
    // Air pitch with throttle held, then with brake held, from the same take-off.
    auto jump = [](bool throttleInAir, double* airtime, bool* stunt, bool* landed) {
        // The ramp must exist before the spawn, hence the hook. It climbs 1.8 m over 5 m, about 20
        // degrees, and starts 40 m ahead of the bike.
        Ride r("DirtBike", {0, 0, -40}, 0, [](engine::World& w) { Ramp(w, 0, 5, 1.8f, 4); });
        r.controls().ChangeControllerMode(false);
        MotoController& m = r.moto();
        r.Launch(20);
        // Starting at the opposite extremes makes a jump that never leaves the ground fail both
        // pitch checks.
        float maxPitch = -90, minPitch = 90;
        double t = 0, leftGround = -1, touched = -1;
        r.Run(8, [&] {
            t += 1.0 / 60;
            // WheelClearance counts from y = 0, so climbing the ramp would read as flying;
            // take-off is only looked for past its end at z = 5.
            const bool ramp = m.transform().position().z < 5;
            if (ramp) KeepPace(r, 20);
            else if (leftGround < 0 && r.WheelClearance() > 0.05f) leftGround = t;
            if (leftGround >= 0 && touched < 0) {
                r.Release(throttleInAir ? r.Brake() : r.Throttle());
                r.Hold(throttleInAir ? r.Throttle() : r.Brake());
                if (m.stuntMode) *stunt = true;
                maxPitch = std::max(maxPitch, r.PitchUp());
                minPitch = std::min(minPitch, r.PitchUp());
                // The first 0.1 s is skipped so a low reading right at take-off doesn't count as
                // the landing.
                if (t - leftGround > 0.1 && r.WheelClearance() < 0.05f) {
                    touched = t;
                    r.ReleaseAll();
                }
            }
            // Rides on for three seconds after touchdown, so the landing is judged once the bike
            // has settled.
            return touched < 0 || t - touched < 3;
        });
        *airtime = touched > 0 ? touched - leftGround : 0;
        *landed = touched > 0 && !m.isAirborne && r.Upright(45);
        return throttleInAir ? maxPitch : minPitch;
    };
    double airUp = 0, airDown = 0;
    bool stuntUp = false, stuntDown = false, landedUp = false, landedDown = false;
    const float noseUp = jump(true, &airUp, &stuntUp, &landedUp);
    const float noseDown = jump(false, &airDown, &stuntDown, &landedDown);
    EXPECT_GT(airUp, 0.8);
    EXPECT_TRUE(stuntUp && stuntDown) << "above the height threshold the bike is in stunt mode";
    EXPECT_GT(noseUp, 15) << "throttle pitches the nose up in the air";
    EXPECT_LT(noseDown, -10) << "brake pitches it down";
    EXPECT_TRUE(landedUp);
    Figure("DirtBike", "ramp_airtime", airUp, "s");
}
