// How the vehicles feel to a rider: grip at full lock, wheelies a rider can hold (and lose), and the nose dive under
// hard braking. Real physics, scripted presses of the on-screen buttons, simulated time; figures as BENCH lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "tests/support/RideKit.h"
#include "engine/core/Math.h"
#include "game/Física/Scripts/MotoStatus.h"
#include "game/Física/Scripts/MotoSuspensionManager.h"

using namespace ridekit;
using engine::Quaternion;
using engine::Vector3;

namespace {

constexpr double kFrame = 1.0 / 60;
constexpr float kG = 9.81f;

bool ThrownOff(Ride& r) {
    auto* status = r.moto().GetComponent<MotoStatus>();
    return (status && status->dislodged.Value()) || !r.moto().enabled();
}

/// Largest lean the lean curve draws at full lock and this speed (deg).
float LeanLimit(MotoController& m, float speed) {
    return std::min(speed * 0.1f, 1.0f) * std::fabs(m.leanCurve.Evaluate(1.0f));
}

/// Slide angle (deg) of a wheel: between its velocity and the frame's heading, seen from above.
float Slide(const engine::Rigidbody& wheel, const engine::Transform& frame) {
    const Vector3 v = Quaternion::Inverse(frame.rotation()) * wheel.velocity();
    return std::fabs(std::atan2(v.x, v.z)) * engine::math::Rad2Deg;
}

/// The scripted rider on a wheelie: keeps the wheelie button down between `low` and `high` degrees of pitch, opens
/// the throttle under `low` and taps the brake over `high`.
void HoldWheelie(Ride& r, float low, float high) {
    const float pitch = r.PitchUp();
    if (pitch > high) {
        r.Release(r.Wheelie());
        r.Release(r.Throttle());
        r.Hold(r.Brake());
    } else {
        r.Release(r.Brake());
        r.Hold(r.Wheelie());
        if (pitch < low) r.Hold(r.Throttle());
        else r.Release(r.Throttle());
    }
}

/// Rolls at `speed`, then pulls the wheelie; returns the simulated seconds until the front wheel is up (or -1).
double PullWheelie(Ride& r, float speed) {
    r.controls().ChangeControllerMode(false);
    r.Launch(speed);
    r.Run(0.5, [&] { return KeepPace(r, speed); });
    r.Release(r.Throttle());
    r.Hold(r.Wheelie());
    double t = 0;
    r.Run(4.0, [&] {
        t += kFrame;
        return !(r.moto().isOnWheelie && r.PitchUp() > 10);
    });
    return r.moto().isOnWheelie ? t : -1;
}

}  // namespace

TEST(Grip, AtFullLockTheTyresHoldUnderOnePointThreeGTheRearBarelySlidesAndTheLeanFollowsTheTurn) {
    struct Case { const char* vehicle; float speed; };
    const Case cases[] = {{"StreetBike", 10}, {"StreetBike", 15}, {"StreetBike", 20}, {"DirtBike", 10},
                          {"DirtBike", 15},   {"DirtBike", 20},   {"PoliceBike", 20}, {"Trike", 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.vehicle) + " at " + std::to_string(int(c.speed)) + " m/s");
        Ride r(c.vehicle);
        r.controls().ChangeControllerMode(false);
        MotoController& m = r.moto();
        r.Launch(c.speed);
        r.Run(1.0, [&] { return KeepPace(r, c.speed); });
        r.Hold(r.Right());
        r.Run(2.0, [&] { return KeepPace(r, c.speed); });
        // Three seconds of the settled turn: lateral acceleration from speed and turn rate.
        double accel = 0, lean = 0, n = 0;
        float slide = 0, last = r.Yaw();
        bool riding = true;
        r.Run(3.0, [&] {
            KeepPace(r, c.speed);
            const float rate = std::fabs(HeadingChange(last, r.Yaw())) * engine::math::Deg2Rad / float(kFrame);
            last = r.Yaw();
            accel += r.Speed() * rate;
            lean += std::fabs(r.Roll());
            n += 1;
            slide = std::max(slide, Slide(*m.rWheelRb, m.transform()));
            riding = riding && !ThrownOff(r) && r.Upright(70);
            return true;
        });
        accel /= n;
        lean /= n;
        EXPECT_TRUE(riding);
        EXPECT_LE(accel, 1.3 * kG) << "beyond what a tyre holds";
        EXPECT_LT(slide, 8.0f) << "the rear wheel slides";
        const float limit = LeanLimit(m, c.speed);
        if (limit > 0) {
            const double balanced = std::atan(accel / kG) * engine::math::Rad2Deg;
            EXPECT_NEAR(lean, std::min(balanced, double(limit)), 10.0) << "the drawn lean follows the turn";
        }
        const std::string at = "_" + std::to_string(int(c.speed)) + "ms";
        Figure(c.vehicle, "full_lock_lateral_g" + at, accel / kG, "g");
        Figure(c.vehicle, "full_lock_rear_slide" + at, slide, "deg");
        Figure(c.vehicle, "full_lock_lean" + at, lean, "deg");
    }
}

TEST(Wheelie, AScriptedRiderHoldsOneForTenSecondsOnEveryMotorcycleAndTheBmx) {
    // On the BMX the wheelie button is the pedal as well, and its brake drops the nose through the brake push.
    for (const char* vehicle : {"StreetBike", "DirtBike", "PoliceBike", "Bmx"}) {
        SCOPED_TRACE(vehicle);
        Ride r(vehicle);
        const float limit = r.moto().GetComponent<MotoStatus>()->AngleLimit;
        // The rider brakes above 80°, or short of the vehicle's own throw-off pitch when that comes first.
        const float high = std::min(80.0f, limit - 5), low = high - 20;
        ASSERT_GT(PullWheelie(r, 8), 0) << "the front wheel did not come up";
        double held = 0, longest = 0;
        float highest = 0;
        r.Run(15, [&] {
            HoldWheelie(r, low, high);
            held = r.moto().isOnWheelie ? held + kFrame : 0;
            longest = std::max(longest, held);
            highest = std::max(highest, r.PitchUp());
            return !ThrownOff(r) && longest < 12;
        });
        EXPECT_FALSE(ThrownOff(r)) << "looped out at " << highest << "°";
        EXPECT_GE(longest, 10.0);
        Figure(vehicle, "wheelie_held", longest, "s");
    }
}

TEST(Wheelie, TheDirtBikesWheelieHoldsFromEveryStartUpToItsTopSpeed) {
    // The wheelie button keeps the throttle open, so a held wheelie climbs past 25 m/s with the handlebar swung aside
    // on the steep part. Whatever the pace it was pulled at, the same rider holds it.
    for (float start : {7.0f, 7.5f, 8.0f, 8.5f, 9.0f, 10.0f}) {
        SCOPED_TRACE("pulled at " + std::to_string(start) + " m/s");
        Ride r("DirtBike");
        ASSERT_GT(PullWheelie(r, start), 0) << "the front wheel did not come up";
        double held = 0, longest = 0;
        float fastest = 0, highest = 0;
        r.Run(15, [&] {
            HoldWheelie(r, 60, 80);
            held = r.moto().isOnWheelie ? held + kFrame : 0;
            longest = std::max(longest, held);
            fastest = std::max(fastest, r.Speed());
            highest = std::max(highest, r.PitchUp());
            return !ThrownOff(r) && longest < 12;
        });
        EXPECT_FALSE(ThrownOff(r)) << "looped out at " << highest << "°";
        EXPECT_GE(longest, 12.0) << "the front came down at " << fastest << " m/s";
        EXPECT_GT(fastest, 25.0f);
    }
}

TEST(Wheelie, HeldWithoutCorrectionTheStreetBikeLoopsNoSoonerThanOneAndAHalfSecondsAndTheDirtBikeDoesNotBalance) {
    for (const char* vehicle : {"StreetBike", "DirtBike", "PoliceBike", "Bmx"}) {
        SCOPED_TRACE(vehicle);
        Ride r(vehicle);
        ASSERT_GT(PullWheelie(r, 8), 0);
        // The button stays down, nothing else.
        double t = 0, up = 0;
        r.Run(30, [&] {
            t += kFrame;
            if (r.moto().isOnWheelie) up += kFrame;
            return !ThrownOff(r);
        });
        if (ThrownOff(r)) {
            EXPECT_GE(t, 1.5) << "looped out too soon";
        } else {
            EXPECT_LT(up, 20.0) << "balances on its own with the button held";
        }
        Figure(vehicle, ThrownOff(r) ? "wheelie_unchecked_loop_out" : "wheelie_unchecked_up", ThrownOff(r) ? t : up, "s");
    }
}

TEST(Kerb, EveryVehicleRidesUpATownKerbHeadOnAtUpToFifteenMetresASecond) {
    // The town's pavements stand 12 cm above the road on a square edge.
    for (const char* vehicle : {"StreetBike", "DirtBike", "PoliceBike", "Trike", "CityBike", "Bmx"}) {
        for (float speed : {9.0f, 12.0f, 15.0f}) {
            SCOPED_TRACE(std::string(vehicle) + " at " + std::to_string(int(speed)) + " m/s");
            Ride r(vehicle, {0, 0, 0}, 0, [](World& w) { Slab(w, "Pavement", {0, 0.06f, 40}, {20, 0.12f, 20}); });
            r.controls().ChangeControllerMode(false);
            r.Launch(speed);
            bool riding = true;
            float highest = 0;
            r.Run(45 / speed, [&] {
                KeepPace(r, speed);
                riding = riding && !ThrownOff(r) && r.Upright(45);
                highest = std::max(highest, r.moto().transform().position().y);
                return true;
            });
            EXPECT_TRUE(riding) << "thrown or tipped over at the kerb";
            EXPECT_LT(highest, 1.5f) << "thrown up by the kerb";
            EXPECT_GT(r.moto().transform().position().z, 36.0f) << "stopped at the kerb";
            Figure(vehicle, "kerb_rise_" + std::to_string(int(speed)) + "ms", highest, "m");
        }
    }
}

TEST(Braking, HardBrakingDivesTheNoseAFewDegreesAndNeverFlipsFromAnySpeed) {
    for (const char* vehicle : {"StreetBike", "DirtBike", "PoliceBike"}) {
        for (float speed : {5.0f, 10.0f, 20.0f, 30.0f, 40.0f}) {
            SCOPED_TRACE(std::string(vehicle) + " from " + std::to_string(int(speed)) + " m/s");
            Ride r(vehicle);
            r.controls().ChangeControllerMode(false);
            auto* s = r.moto().GetComponent<MotoSuspensionManager>();
            r.Launch(speed);
            r.Run(0.5, [&] { return KeepPace(r, speed); });
            r.Release(r.Throttle());
            const float level = r.PitchUp(), restFork = s->fSuspensionElevation.Value();
            r.Hold(r.Brake());
            float dive = 0, fork = 0;
            bool riding = true;
            r.Run(12, [&] {
                dive = std::max(dive, level - r.PitchUp());
                fork = std::max(fork, s->fSuspensionElevation.Value() - restFork);
                riding = riding && !ThrownOff(r) && r.Upright(30);
                return r.ForwardSpeed() > 0.2f;
            });
            EXPECT_TRUE(riding) << "thrown over the bars";
            EXPECT_GE(dive, 1.2f) << "the nose dives";
            EXPECT_LE(dive, 10.0f);
            EXPECT_GT(fork, 0.005f) << "the fork compresses";
            Figure(vehicle, "brake_dive_" + std::to_string(int(speed)) + "ms", dive, "deg");
        }
    }
}
