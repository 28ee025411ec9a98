// The game's bicycles ridden headless: pedalling from rest, the crank, drive only with the rear wheel down, the
// rider's pedalling pose, a remote copy's crank; and the motorcycles' suspension working on a ramp landing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "tests/support/RideKit.h"
#include "engine/net/NetworkedTransform.h"
#include "game/Física/Bicicleta/Scripts/PedalsLogic.h"
#include "game/Física/Scripts/IsColliding.h"
#include "game/Física/Scripts/MotoAnimController.h"
#include "game/Física/Scripts/MotoProceduralIKHandler.h"
#include "game/Física/Scripts/MotoSuspensionManager.h"

using namespace ridekit;
using engine::Quaternion;
using engine::Vector3;

namespace {

// One frame of simulated time in seconds. Callbacks that keep their own clock add it once per
// call, so their measured times rely on being called once per frame of this length.
constexpr double kFrame = 1.0 / 60;

/// Records, after the vehicle's own physics step, the throttle axes and whether the rear wheel touched.
class AxisProbe : public engine::Component {
public:
    // Must be set before the first physics step after AddComponent, since OnPhysicsStep
    // dereferences it unchecked.
    MotoController* moto = nullptr;
    int airborneSteps = 0, groundedSteps = 0;
    float worstAirAxis = 0, groundAxis = 0;
    void OnPhysicsStep() override {
        // Steps taken while there is no contact object count as neither airborne nor grounded.
        if (!moto->ic) return;
        if (!moto->ic->isColliding) {
            ++airborneSteps;
            // Takes magnitudes, so drive in reverse counts too, and keeps the maximum, so a single
            // non-zero step in the air is enough to show up in the test.
            worstAirAxis = std::max({worstAirAxis, std::fabs(moto->customAccelerationAxis), std::fabs(moto->rawCustomAccelerationAxis)});
        } else {
            ++groundedSteps;
            groundAxis = std::max(groundAxis, moto->rawCustomAccelerationAxis);
        }
    }
};

/// Angle (deg) an object turned relative to the vehicle since `last`, which it updates.
float TurnedSince(engine::Transform& part, const engine::Transform& frame, Quaternion& last) {
    // Taking out the vehicle's own rotation leaves only the part's turn, so steering, pitching or
    // leaning adds nothing. Angle is unsigned and at most 180 degrees, so a turning part must be
    // sampled often enough to stay below half a turn between calls.
    const Quaternion now = Quaternion::Inverse(frame.rotation()) * part.rotation();
    const float a = Quaternion::Angle(last, now);
    last = now;
    return a;
}

// Gives the starting value for the `last` argument of TurnedSince, measured in the same
// vehicle-relative way.
Quaternion RelativeTo(const engine::Transform& part, const engine::Transform& frame) {
    return Quaternion::Inverse(frame.rotation()) * part.rotation();
}

}  // namespace

// The parameter is the vehicle name handed to Ride, and it also labels the printed results.
class Bicycles : public ::testing::TestWithParam<const char*> {};

TEST_P(Bicycles, PedalledFromRestReachSixWithinSixSecondsAndTopOutBetweenEightAndFifteen) {
    Ride r(GetParam());
    r.controls().ChangeControllerMode(false);
    ASSERT_TRUE(r.moto().isBike);
    r.Hold(r.Throttle());
    // The -1 marks a speed of 6 as not reached yet. The later check for t6 above 0 is needed
    // because -1 would pass the 6 second limit on its own.
    double t = 0, t6 = -1;
    bool upright = true;
    r.Run(40, [&] {
        t += kFrame;
        if (t6 < 0 && r.Speed() >= 6) t6 = t;
        // Latches: one frame outside the limit keeps it false for the rest of the run, even if the
        // bicycle rights itself.
        upright = upright && r.Upright(30);
        return true;
    });
    EXPECT_GT(t6, 0);
    EXPECT_LE(t6, 6.0);
    EXPECT_GT(r.Speed(), 8);
    EXPECT_LT(r.Speed(), 15);
    EXPECT_TRUE(upright);
    std::printf("BENCH ride.%s.t_to_6ms %.3f s\nBENCH ride.%s.top_speed %.3f m/s\n", GetParam(), t6, GetParam(), r.Speed());
}

INSTANTIATE_TEST_SUITE_P(Game, Bicycles, ::testing::Values("CityBike", "Bmx"));

// The expected ratio is 1.5 / 7, about 0.214, so one full wheel turn of 360 degrees moves the
// crank about 77 degrees.
TEST(Crank, TurnsOnlyWhilePedallingAtOnePointFiveSeventhsOfTheRearWheel) {
    Ride r("CityBike");
    r.controls().ChangeControllerMode(false);
    engine::Transform& frame = r.moto().transform();
    engine::Transform& crank = r.moto().bikeConfig.pedals->transform();
    engine::Transform& wheel = r.moto().motoGeometry.rPhysicsWheel->transform();
    r.Hold(r.Throttle());
    // Gets the bicycle rolling before the reference rotations are taken, so the start from rest
    // stays out of the ratio.
    r.Run(3);
    Quaternion crankLast = RelativeTo(crank, frame), wheelLast = RelativeTo(wheel, frame);
    float crankTurn = 0, wheelTurn = 0;
    r.Run(1, [&] {
        crankTurn += TurnedSince(crank, frame, crankLast);
        wheelTurn += TurnedSince(wheel, frame, wheelLast);
        return true;
    });
    // At least one full wheel turn is required, which keeps the division below meaningful and the
    // 0.01 tolerance larger than sampling noise.
    ASSERT_GT(wheelTurn, 360);
    EXPECT_NEAR(crankTurn / wheelTurn, 1.5f / 7.0f, 0.01f);

    // Coasting: the bicycle rolls on, the crank stays where it is.
    r.Release(r.Throttle());
    // crankLast is not refreshed during this pause, so the first angle summed below also covers
    // any crank movement made in it.
    r.Run(0.1);
    crankTurn = 0;
    r.Run(1, [&] {
        crankTurn += TurnedSince(crank, frame, crankLast);
        return true;
    });
    // Shows the bicycle is still rolling, so a still crank means coasting and not a standstill.
    EXPECT_GT(r.Speed(), 3);
    EXPECT_LT(crankTurn, 0.01f);
}

TEST(Drive, RearWheelOffTheGroundGetsNoDriveAndTheThrottleReadsZero) {
    Ride r("CityBike");
    r.controls().ChangeControllerMode(false);
    auto* probe = r.moto().sceneObject().AddComponent<AxisProbe>();
    probe->moto = &r.moto();
    r.Hold(r.Throttle());
    r.Run(2);
    // Also proves that the probe sees the throttle at all; without it, zeros in the air would mean
    // nothing.
    ASSERT_GT(probe->groundAxis, 0) << "on the ground the throttle is read";
    // Lifted 3 m with the throttle still held: it falls for about 0.75 s.
    r.Teleport({0, 3, 0});
    r.Run(0.1);
    // Baselines are taken shortly after the lift. Together with the 0.4 s below, only 0.5 s of the
    // fall is used, so the wheel has not landed when the values are compared.
    const float spin = std::fabs(r.moto().deltaAngularVelocity.Value());
    const float forward = r.ForwardSpeed();
    // Only the step count restarts. worstAirAxis keeps its maximum from the whole ride, so earlier
    // steps without contact are held to the same zero.
    probe->airborneSteps = 0;
    r.Run(0.4);
    EXPECT_GT(probe->airborneSteps, 15);
    EXPECT_EQ(probe->worstAirAxis, 0.0f) << "both axes read 0 after every step without rear contact";
    EXPECT_LE(std::fabs(r.moto().deltaAngularVelocity.Value()), spin + 0.05f) << "no drive torque";
    EXPECT_LE(r.ForwardSpeed(), forward + 0.01f) << "no forward push";
}

TEST(Rider, PedalsAndSwaysAboveStartJigglingOnly) {
    Ride r("CityBike");
    r.controls().ChangeControllerMode(false);
    MotoProceduralIKHandler& ik = *r.moto().dsMPIKH;
    ASSERT_NE(ik.hipIKTarget.get(), nullptr);
    ASSERT_NE(ik.pl.get(), nullptr) << "the rider reads the crank";
    engine::Transform& hip = ik.hipIKTarget->transform();
    // Distance of the hip target from its initial local position; being local, it ignores the
    // bicycle's travel.
    auto hipMoved = [&] { return Vector3::Distance(hip.localPosition(), ik.initialHipLocalPos); };
    const float slow = ik.StartJiggling;

    r.Hold(r.Throttle());
    float slowOffset = 0, slowHip = 0, fastOffset = 0, fastHip = 0, phase = 0;
    // Samples are sorted by speed into below the sway threshold and more than 2 above it. Speeds
    // in between belong to neither group, so the onset of the sway cannot blur either result.
    r.Run(14, [&] {
        const float speed = ik.motoAnimController->speed.Value();
        if (speed < slow) {
            slowOffset = std::max(slowOffset, std::fabs(r.moto().MotoLeanOffset));
            slowHip = std::max(slowHip, hipMoved());
        } else if (speed > slow + 2) {
            fastOffset = std::max(fastOffset, std::fabs(r.moto().MotoLeanOffset));
            fastHip = std::max(fastHip, hipMoved());
        }
        phase = std::max(phase, std::fabs(ik.t));
        return true;
    });
    // Without this, the fast group could be empty and its maxima would stay at 0 for the wrong
    // reason.
    ASSERT_GT(ik.motoAnimController->speed.Value(), slow + 2) << "the test needs a speed above the sway speed";
    EXPECT_EQ(slowOffset, 0.0f) << "below StartJiggling nothing sways";
    EXPECT_LT(slowHip, 1e-5f);
    EXPECT_GT(fastOffset, 1.0f) << "the bicycle's drawn lean sways with the pedal stroke";
    EXPECT_GT(fastHip, 0.005f) << "the hips move";
    EXPECT_GT(phase, 0.5f) << "the pedal phase follows the crank";
    EXPECT_GT(ik.IOW, 0.9f);

    // Full lean: the sway vanishes, the pedalling goes on.
    r.Hold(r.Right());
    float fullLeanOffset = 0, fullLeanHip = 0, leanBefore = 0;
    r.Run(1.5, [&] {
        // The pose of a step uses the lean the controls wrote in the frame before.
        const float lean = std::fabs(r.moto().customLeanAxis.Value());
        // Counts a frame only when the lean was full in it and in the one before: with leans of
        // 0.98, 1, 1 only the third is measured.
        const bool full = lean == 1.0f && leanBefore == 1.0f;
        leanBefore = lean;
        if (full) {
            fullLeanOffset = std::max(fullLeanOffset, std::fabs(r.moto().MotoLeanOffset));
            fullLeanHip = std::max(fullLeanHip, hipMoved());
        }
        return true;
    });
    // Confirms that full lean was really reached; otherwise the two zero maxima below could come
    // from having no samples.
    EXPECT_EQ(std::fabs(r.moto().customLeanAxis.Value()), 1.0f);
    EXPECT_EQ(fullLeanOffset, 0.0f);
    EXPECT_LT(fullLeanHip, 1e-5f);
    r.Release(r.Right());

    // Not pedalling: the phase and the pedalling factor drift to 0.
    r.Release(r.Throttle());
    r.Run(1.5);
    EXPECT_TRUE(r.moto().enabled()) << "a full-lean turn is no crash";
    EXPECT_LT(std::fabs(ik.t), 0.01f);
    EXPECT_LT(ik.IOW, 0.01f);
}

TEST(RemoteCopy, ARemoteRiderPedalsFromTheReplicatedWheelRate) {
    Ride r("CityBike");
    r.controls().ChangeControllerMode(false);
    Peer client;
    ASSERT_TRUE(JoinAsClient(client, r, "CityBike"));
    // The network id is how the client's world finds its own copy of the owner's bicycle.
    const uint64_t id = r.moto().NetworkObjectId();
    MotoController* copy = nullptr;
    // Steps both worlds by hand, the owner's first and then the client's, and advances r.now
    // itself because Ride::Run is not used here.
    auto frame = [&] {
        r.now += kFrame;
        r.w().RunFrame(kFrame);
        client.w().RunFrame(kFrame);
    };
    // Allows up to 300 frames, 5 s of simulated time, for the copy to appear and stops at the
    // first frame that has it.
    for (int i = 0; i < 300 && !copy; ++i) {
        frame();
        if (auto* o = client.net->FindObject(id)) copy = o->GetComponent<MotoController>();
    }
    ASSERT_NE(copy, nullptr);
    PedalsLogic& pedals = *copy->bikeConfig.pedals;
    Quaternion last = pedals.transform().localRotation();
    // The copy shows the wheel rate with its pose, a buffer's delay behind the owner: what it should have pedalled
    // is the owner's rate at the copy's shown time.
    std::vector<std::pair<double, float>> ownerRates;
    const engine::NetworkedTransform* shown = copy->GetComponent<engine::NetworkedTransform>();
    float expected = 0;
    // Runs the given number of frames and returns the degrees the copy's crank turned and the
    // spread of its rotationAmount. It also restarts `expected`, so that value must be read before
    // the next call.
    auto turned = [&](int frames) {
        float sum = 0, lowest = 180, highest = 0;
        expected = 0;
        for (int i = 0; i < frames; ++i) {
            frame();
            ownerRates.push_back({r.w().time().unscaledTimeD, r.moto().deltaAngularVelocity.Value()});
            // The rates are appended in time order, as lower_bound needs. The very low second
            // value makes an entry with exactly the shown time match whatever its rate, so this
            // finds the first owner sample at or after that time.
            auto at = std::lower_bound(ownerRates.begin(), ownerRates.end(), std::pair<double, float>{shown->shownTime(), -1e9f});
            // Converts wheel rate in radians per second to crank degrees per frame: a rate of 10
            // gives 573 degrees per second at the wheel, about 123 at the crank and 2.05 in one
            // frame.
            if (at != ownerRates.end()) expected += std::fabs(at->second) * 57.2958f * 1.5f / 7.0f * float(kFrame);
            sum += Quaternion::Angle(last, pedals.transform().localRotation());
            last = pedals.transform().localRotation();
            lowest = std::min(lowest, pedals.rotationAmount);
            highest = std::max(highest, pedals.rotationAmount);
        }
        return std::make_pair(sum, highest - lowest);
    };
    r.Hold(r.Throttle());
    // Three seconds to get up to speed and fill the rate list; the result is dropped, but `last`
    // moves along, so the next call starts from the current pose.
    turned(180);
    const auto [pedalled, swing] = turned(60);
    EXPECT_NEAR(pedalled, expected, 0.1f * expected) << "the copy's crank turns at the owner's pace";
    EXPECT_GT(swing, 90.0f) << "the copy's legs follow a crank angle going round";
    r.Release(r.Throttle());
    turned(30);  // the release reaches the copy
    EXPECT_LT(turned(60).first, 0.01f) << "coasting, the copy's crank stands still";
}

TEST(Suspension, MotorcyclesLandingFromARampCompressTheForkAndSwingTheArm) {
    // `sprung` says whether the suspension is expected to be enabled; the Trike is the case where
    // it must stay locked.
    struct Case { const char* vehicle; bool sprung; };
    for (Case c : {Case{"StreetBike", true}, Case{"DirtBike", true}, Case{"Trike", false}}) {
        SCOPED_TRACE(c.vehicle);
        Ride r(c.vehicle, {0, 0, -40}, 0, [](engine::World& w) { Ramp(w, 0, 5, 1.2f, 6); });
        r.controls().ChangeControllerMode(false);
        auto* s = r.moto().GetComponent<MotoSuspensionManager>();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->enable, c.sprung);
        r.Launch(14);
        // Lets the suspension settle after the launch, so that the values read next are resting
        // ones to compare the landing with.
        r.Run(1.0);
        const float restFork = s->fSuspensionElevation.Value(), restArm = s->rSuspensionAngle.Value();
        // The spring is optional; without one this value is only a placeholder and squash stays 0.
        const Vector3 springRest = s->spring ? s->spring->transform().localScale() : Vector3::one();
        float peakFork = 0, peakArm = 0, squash = 0, published = 0;
        bool flew = false;
        r.Run(5, [&] {
            flew = flew || r.WheelClearance() > 0.3f;
            peakFork = std::max(peakFork, s->fSuspensionElevation.Value());
            peakArm = std::max(peakArm, s->rSuspensionAngle.Value());
            published = std::max({published, s->fSuspensionElevation.Value(), s->rSuspensionAngle.Value()});
            // Measures how far the spring's Y scale drops below its resting value, so a shorter
            // spring gives a positive number.
            if (s->spring) squash = std::max(squash, springRest.y - s->spring->transform().localScale().y);
            return true;
        });
        EXPECT_TRUE(flew) << "the ramp throws the vehicle into the air";
        EXPECT_TRUE(r.Upright(30));
        if (c.sprung) {
            EXPECT_GT(peakFork, restFork + 0.01f) << "the landing compresses the fork";
            EXPECT_GT(peakArm, restArm + 2.0f) << "and swings the arm";
            EXPECT_GT(squash, 0.05f) << "the rear spring is squashed";
        } else {
            EXPECT_EQ(published, 0.0f) << "a locked suspension publishes nothing";
        }
    }
}
