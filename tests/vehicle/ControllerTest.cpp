// The vehicle controller's rules, each shown on a real vehicle in a headless world.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/MotoControllerTestAccess.h"
#include "tests/support/RideKit.h"
#include "engine/prefs/Prefs.h"
#include "engine/net/Utf8.h"
#include "game/Física/Scripts/MotoProceduralIKHandler.h"
#include "game/0Cenas/Motos/Systems/Chat/Scripts/Console.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/PlayerPanel.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/PlayerPanelManager.h"
#include "engine/ui/Text.h"

using namespace ridekit;
using engine::Quaternion;
using engine::Vector3;

namespace {

/// Runs exactly one physics step (and one frame).
void OneStep(Ride& r) { r.w().RunFrame(r.w().time().fixedDeltaTime); }

}  // namespace

// The same vehicle is launched again for each case and stepped once, so the gear is read before
// drag or drive has moved the speed far. The cases also jump, from gear 3 straight to 5 between 15
// and 29.9 m/s, which shows that currGear follows the speed within one step instead of climbing
// gear by gear.
TEST(Gears, TableAtTheBoundaries) {
    // n = 6: gear k covers (k-1)·6 .. k·6 m/s; the top gear starts at 30 and its ratio stays 1 from 36.
    Ride r("StreetBike");
    // Fatal, because the speeds, gears and ratios in the table hold for six gears only.
    ASSERT_EQ(r.moto().engineSettings.numOfGears, 6);
    struct Case { float speed; int gear; float ratio; };
    // Worked from the table: 15 m/s lies in 12 to 18, so the gear is 3 and the ratio (15 - 12) / 6
    // = 0.5; in the top gear, 34.8 m/s gives (34.8 - 30) / 6 = 0.8.
    for (const Case c : {Case{0.0f, 1, 0.0f}, Case{5.9f, 1, 0.98f}, Case{6.0f, 2, 0.0f}, Case{15.0f, 3, 0.5f},
                         Case{29.9f, 5, 0.98f}, Case{30.0f, 6, 0.0f}, Case{34.8f, 6, 0.8f}, Case{36.0f, 6, 1.0f},
                         Case{45.0f, 6, 1.0f}}) {
        r.Launch(c.speed);
        OneStep(r);
        EXPECT_EQ(r.moto().currGear, c.gear) << c.speed << " m/s";
        // The tolerance of 0.02 is 0.12 m/s in a gear 6 m/s wide, which leaves room for what a
        // single step does to the speed.
        EXPECT_NEAR(r.moto().engineSettings.gearRatio, c.ratio, 0.02f) << c.speed << " m/s";
    }
}

// changeGear reads the other way round from what its name suggests: it is true while the gear is
// settled and false while a change has the drive cut. During the cut currentGear is 0.
TEST(Gears, OverlappingChangesEndWithTheFirstRoutine) {
    Ride r("StreetBike");
    MotoController& m = r.moto();
    // Sets the speed again on every frame, so the cut drive cannot let it fall into another gear,
    // and stops early once `until` holds. The returned time counts whole frames, including the one
    // that met the condition.
    auto hold = [&](float speed, double seconds, const std::function<bool()>& until = nullptr) {
        double t = 0;
        r.Run(seconds, [&] {
            r.Launch(speed);
            t += 1.0 / 60;
            return !(until && until());
        });
        return t;
    };
    // 4 m/s belongs to gear 1, and the test needs a settled gear before it can time a change.
    hold(4.0f, 0.3);
    ASSERT_TRUE(m.changeGear);
    ASSERT_EQ(m.engineSettings.currentGear, 1);
    // Into gear 2: the drive is cut at once...
    hold(7.0f, 0.0, [&] { return !m.changeGear; });
    hold(7.0f, 1.0, [&] { return !m.changeGear; });
    ASSERT_FALSE(m.changeGear);
    EXPECT_EQ(m.engineSettings.currentGear, 0);
    // ...and a change to gear 3 0.05 s later does not prolong it: the first routine ends the cut at 0.15 s.
    const double first = hold(7.0f, 0.05);
    // 13 m/s belongs to gear 3. Had the second change started the cut afresh, the total would come
    // to about 0.05 + 0.15 = 0.20 s, outside the tolerance of 1.5 frames (0.025 s).
    const double second = hold(13.0f, 0.5, [&] { return m.changeGear; });
    EXPECT_NEAR(first + second, 0.15, 1.5 / 60);
    // Three more frames on, the gear has to be the one for 13 m/s and not gear 2, which the first
    // change was started for.
    hold(13.0f, 0.05);
    EXPECT_EQ(m.engineSettings.currentGear, 3);
}

TEST(Pushes, NoneWhileAirborneButTheRearWheelStillTurns) {
    Ride r("StreetBike");
    // Joystick mode is the default when nothing is stored, so the button mode has to be chosen
    // explicitly.
    r.controls().ChangeControllerMode(false);
    // Lifted well above the ground, at rest, throttle open.
    r.Teleport({0, 6, 0});
    r.Launch(0);
    r.Hold(r.Throttle());
    // In 0.4 s the bike falls roughly 0.8 m of its 6 m, so it is still clear of the ground when
    // the checks run.
    r.Run(0.4);
    ASSERT_TRUE(r.moto().isAirborne);
    const Vector3 v = r.body().velocity();
    // Only the horizontal part counts; the fall alone gives several m/s downwards.
    EXPECT_LT(std::hypot(v.x, v.z), 0.3f) << "no forward push in the air (it would give about 2 m/s here)";
    EXPECT_GT(r.moto().deltaAngularVelocity.Value(), 1.0f) << "the drive torque still spins the rear wheel";
}

TEST(Pushes, BrakeSkippedWhenRollingBackFasterThanFive) {
    // Rolling backwards at 8 m/s: above the reversing speed and below -5, so braking pushes nothing and the bike
    // slows only as it would coasting.
    auto decelerationAfter = [](bool brake) {
        // Each call builds its own vehicle, so the brake is the only difference between the two
        // runs.
        Ride r("StreetBike");
        r.controls().ChangeControllerMode(false);
        r.Launch(-8.0f);
        if (brake) r.Hold(r.Brake());
        r.Run(0.6, [&] { return true; });
        // This is the forward speed left after 0.6 s, negative while rolling backwards, and not a
        // rate of deceleration.
        return r.ForwardSpeed();
    };
    const float braking = decelerationAfter(true), coasting = decelerationAfter(false);
    // The comparison means something only if the bike was still faster than 5 m/s backwards at the
    // end; nearer to zero the brake would be allowed to push.
    EXPECT_LT(braking, -5.5f);
    EXPECT_NEAR(braking, coasting, 0.15f);
}

TEST(Wheelie, LiftOnlyWithThrottle) {
    Ride r("StreetBike");
    r.controls().ChangeControllerMode(false);
    // Wheelie and brake together: the wheelie is asked for but the throttle stays shut.
    r.Hold(r.Wheelie());
    // The wheelie button opens the throttle by itself, so the brake is needed to keep the
    // acceleration axis from going above zero.
    r.Hold(r.Brake());
    float maxPitch = 0;
    r.Run(1.0, [&] {
        // The peak is kept rather than the last value, so a short hop of the front wheel also
        // fails the test.
        maxPitch = std::max(maxPitch, r.PitchUp());
        return true;
    });
    EXPECT_TRUE(r.moto().wheelieInput);
    EXPECT_LE(r.moto().customAccelerationAxis, 0.0f);
    EXPECT_FLOAT_EQ(r.body().angularDrag(), 2.0f);
    EXPECT_LT(maxPitch, 2.0f);
}

TEST(Handlebar, SwingsToTheLastSteeredSideAboveFortyFiveDegrees) {
    Ride r("StreetBike");
    MotoController& m = r.moto();
    const float dt = r.w().time().fixedDeltaTime;
    m.isOnWheelie = true;
    struct Case { float pitch; bool lastLeft; float steer; float target; };
    // Below 45° the bar turns against the steering: half steer to the right gives minus half of
    // the steering curve's value at 0.
    const float mirrored = -0.5f * m.steerAngle.Evaluate(0);
    // The first two cases steer away from the remembered side (lastLeft with steer +1, and the
    // reverse), so the target can only have come from lastLeft.
    for (const Case c : {Case{50, true, 1.0f, m.HandleAngleOnWheelie}, Case{50, false, -1.0f, -m.HandleAngleOnWheelie},
                         Case{40, true, 0.5f, mirrored}}) {
        m.wheelieAngle = c.pitch;
        m.lastLeft = c.lastLeft;
        m.customSteerAxis = c.steer;
        // The bar eases towards its target, so one call would not get there; 200 steps bring it
        // within the 0.1° tolerance.
        for (int i = 0; i < 200; ++i) MotoControllerTestAccess::SteerHandlebar(m, 0, dt);
        EXPECT_NEAR(m.angle, c.target, 0.1f) << c.pitch << "°";
    }
    // The swing keeps its side whatever the input while the pitch stays above 45°.
    m.wheelieAngle = std::numeric_limits<float>::quiet_NaN();
    // Comparisons with NaN are false, so it would slip past an ordinary range check, and once in
    // the angle it would stay, since easing starts from the previous value.
    MotoControllerTestAccess::SteerHandlebar(m, 0, dt);
    EXPECT_EQ(m.wheelieAngle, 0.0f) << "not a number counts as 0";
    EXPECT_TRUE(std::isfinite(m.angle));
}

TEST(RiderLean, NotANumberWheelieAngleLeansAsLevel) {
    Ride r("StreetBike");
    MotoController& m = r.moto();
    if (!m.dsMPIKH) GTEST_SKIP() << "this template carries no rider";
    m.isOnWheelie = true;
    m.lastLeft = true;
    m.wheelieAngle = std::numeric_limits<float>::quiet_NaN();
    // 300 steps of 0.02 s are six seconds of easing, enough for both leans to settle.
    for (int i = 0; i < 300; ++i) MotoControllerTestAccess::LeanRider(m, 0.02f);
    // At a level pitch the forward lean rests at the smaller of the two offsets, and the sideways
    // lean at 0 even though lastLeft is set.
    EXPECT_NEAR(m.dsMPIKH->leanFowardAngle.Value(),
                std::min(m.rotationOffsetOffWheelie, m.rotationOffsetOnWhelie), 0.01f);
    EXPECT_NEAR(m.dsMPIKH->leanSidewaysAngle.Value(), 0.0f, 0.01f);
}

TEST(Orientation, FreestyleOffRewritesEveryStepFreestyleOnEasesTheRoll) {
    auto rollAfterKick = [](const char* vehicle) {
        Ride r(vehicle);
        const Vector3 e = r.moto().transform().eulerAngles();
        // Only the roll is replaced; pitch and heading are kept, so whatever changes in the next
        // step is the correction of the roll.
        r.moto().transform().SetRotation(Quaternion::Euler(e.x, e.y, 25));
        OneStep(r);
        float roll = r.body().rotation().EulerAngles().z;
        // Euler angles may come back as 0 to 360, so a roll of 350 is really -10 and counts as 10°
        // off upright.
        if (roll > 180) roll -= 360;
        return std::fabs(roll);
    };
    EXPECT_LT(rollAfterKick("StreetBike"), 0.5f) << "the street bike's roll is the lean, every step";
    const float dirt = rollAfterKick("DirtBike");
    // Above 5° shows the roll was not rewritten in one step, and below 25° shows that it did start
    // to come back.
    EXPECT_GT(dirt, 5.0f) << "the dirt bike only eases back";
    EXPECT_LT(dirt, 25.0f);
}

TEST(RayCasts, AtMostSixPerOwnerStep) {
    for (const char* vehicle : {"StreetBike", "DirtBike", "Trike"}) {
        Ride r(vehicle);
        r.Hold(r.Throttle());
        int most = 0;
        r.Run(2.0, [&] {
            most = std::max(most, MotoControllerTestAccess::LastStepRayCasts(r.moto()));
            return true;
        });
        // Without this lower bound a counter that stayed at zero would pass the limit of six.
        EXPECT_GT(most, 0) << vehicle;
        EXPECT_LE(most, 6) << vehicle;
    }
}

TEST(Owner, StaysUnclaimedAfterDestructionUntilTheNextOwnedVehicleStarts) {
    Ride r("StreetBike");
    engine::World& w = r.w();
    ASSERT_EQ(MotoController::Owner.get(w).get(), &r.moto());
    w.Destroy(r.moto().sceneObject());
    // The vehicle behind r.moto() is gone from here on, so the rest of the test reaches the new
    // one through the world and the host.
    r.Run(0.1);
    EXPECT_FALSE(MotoController::Owner.get(w)) << "a destroyed vehicle counts as absent, never dangling";
    auto* again = r.host.net->SpawnTemplate("StreetBike", {5, 0, 0}, Quaternion::Identity(), 0);
    ASSERT_NE(again, nullptr);
    r.Run(0.1);
    EXPECT_EQ(MotoController::Owner.get(w).get(), again->GetComponent<MotoController>());
}

TEST(PlayerName, GuestWhenNothingIsStoredAndCutAtACharacterBoundary) {
    {
        Ride r("StreetBike");
        EXPECT_EQ(r.moto().playerName.Value().str(), "Guest");
    }
    // A stored name of 40 bytes (two-byte letters) is published as its first 29 bytes' whole characters.
    std::string longName;
    for (int i = 0; i < 20; ++i) longName += "é";
    // The name goes into the preferences in the set-up callback, because the vehicle takes it up
    // while it starts.
    Ride r("StreetBike", {0, 0, 0}, 0, [&](engine::World& w) { w.prefs().SetString("playername", longName); });
    const std::string published = r.moto().playerName.Value().str();
    // Byte 29 would be the first half of the fifteenth letter, so the cut falls back to 14 letters
    // of two bytes, 28 in all.
    EXPECT_EQ(published, longName.substr(0, 28));
    EXPECT_TRUE(engine::Utf8::IsValid(published));
}

TEST(Chat, LinesOfTwoBytesOrMoreReachTheConsoleWithTheName) {
    engine::SceneObject* lines = nullptr;
    Ride r("StreetBike", {0, 0, 0}, 0, [&](engine::World& w) {
        engine::SceneObject& chat = w.CreateObject("Console");
        engine::SceneObject& scroll = w.CreateObject("Scroll", &chat.transform());
        lines = &w.CreateObject("Lines", &scroll.transform());
        auto* console = chat.AddComponent<Console>();
        // The console is handed the scroll object, yet the lines appear under its child, so this
        // hierarchy has to match what the console expects.
        console->scroll = &scroll;
        console->TextBoxPrefab = engine::TemplateRef(GameContent()->FindTemplate("ChatLine"), "ChatLine");
    });
    ASSERT_TRUE(r.moto().console);
    // The four messages are set with no frame in between. Each assignment has to be handled on its
    // own, or the last would replace the earlier ones and only one line would appear.
    for (const char* text : {"", "a", "oi", "bom dia"}) r.moto().message = engine::FixedText512(text);
    r.Run(0.05);
    ASSERT_EQ(lines->transform().childCount(), 2) << "0 and 1 byte make no line";
    auto* first = lines->transform().GetChild(0)->sceneObject().GetComponent<engine::Text>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text, "Guest: oi");
}

TEST(SecondFrontWheel, UsedOnlyWhenBothReferencesAreSet) {
    {
        Ride r("StreetBike");
        EXPECT_FALSE(r.moto().secondaryFWheelRb);
        EXPECT_FALSE(r.moto().secondaryFPhysicsWheelConfigJoint);
    }
    Ride r("Trike");
    ASSERT_TRUE(r.moto().secondaryFWheelRb);
    r.controls().ChangeControllerMode(false);
    r.Hold(r.Throttle());
    r.Hold(r.Right());
    r.Run(2.0);
    engine::Transform& visual = r.moto().motoGeometry.secondaryFVisualWheel->transform();
    engine::Transform& physics = r.moto().motoGeometry.secondaryFPhysicsWheel->transform();
    EXPECT_LT(Vector3::Distance(visual.position(), physics.position()), 0.05f) << "the drawn wheel follows its physics wheel";
    // It steers with the bar: its heading differs from the body's by the steering angle.
    const float steer = visual.eulerAngles().y - r.moto().transform().eulerAngles().y;
    // Brings the difference into -180 to 180: headings of 2° and 355° differ by -353, which
    // becomes 7. Steering right must come out positive.
    const float wrapped = steer > 180 ? steer - 360 : (steer < -180 ? steer + 360 : steer);
    EXPECT_GT(wrapped, 1.0f);
}

TEST(PlayerList, EachVehicleHasAnEntryThatGoesWithIt) {
    engine::SceneObject* entries = nullptr;
    Ride r("StreetBike", {0, 0, 0}, 0, [&](engine::World& w) {
        engine::SceneObject& panel = w.CreateObject("PlayerList");
        entries = &w.CreateObject("Entries", &panel.transform());
        auto* manager = panel.AddComponent<PlayerPanelManager>();
        manager->PlayerPanelPrefab = engine::TemplateRef(GameContent()->FindTemplate("PlayerPanel"), "PlayerPanel");
        manager->ScrollContent = entries;
    });
    ASSERT_EQ(entries->transform().childCount(), 1);
    ASSERT_TRUE(r.moto().playerPanel);
    EXPECT_EQ(r.moto().playerPanel->name, "Guest");
    EXPECT_EQ(r.moto().playerPanel->clientID, r.moto().OwnerClientId());
    EXPECT_FALSE(r.moto().NamePlate) << "the owner's own vehicle has no name plate";
    // The entry hangs under the panel and not under the vehicle, so destroying the vehicle's
    // object does not take it along by itself; it has to be removed as part of the vehicle's end.
    r.w().Destroy(r.moto().sceneObject());
    r.Run(0.1);
    EXPECT_EQ(entries->transform().childCount(), 0);
}
