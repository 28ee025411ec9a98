// Touch controls: axis smoothing, the two modes and the stored mode, the keyboard mirror of the buttons.
#include <gtest/gtest.h>

#include "tests/support/RideKit.h"
#include "engine/input/Input.h"
#include "engine/input/KeyCode.h"
#include "engine/prefs/Prefs.h"

using namespace ridekit;

namespace {

// The vehicle parked with its brake released; frames of 1/60 s.
struct Parked : ::testing::Test {
    // GoogleTest builds the fixture anew for every TEST_F, so held buttons, keys and the stored
    // mode do not carry over from one test to the next.
    Ride r{"StreetBike"};
    MotoController& m() { return r.moto(); }
};

}  // namespace

TEST_F(Parked, ThrottleRisesInHalfASecondAndFallsBackToExactlyZero) {
    r.controls().ChangeControllerMode(false);
    r.Hold(r.Throttle());
    r.Run(0.25);
    // Half way after 0.25 s means a rise of 2 per second. The raw axis jumps to 2 at once, while
    // the smoothed one stops at 1.
    EXPECT_NEAR(m().customAccelerationAxis, 0.5f, 0.05f);
    EXPECT_EQ(m().rawCustomAccelerationAxis, 2.0f);
    r.Run(0.3);
    EXPECT_FLOAT_EQ(m().customAccelerationAxis, 1.0f);
    r.Release(r.Throttle());
    r.Run(0.5);
    // Letting go is slower than pressing: 0.5 s takes off 0.5, a fall of 1 per second.
    EXPECT_NEAR(m().customAccelerationAxis, 0.5f, 0.05f);
    float lowest = 1;
    r.Run(1.0, [&] {
        // The lowest value is tracked on every frame, since a dip below zero that was corrected
        // later would not show in the final value.
        lowest = std::min(lowest, m().customAccelerationAxis);
        return true;
    });
    EXPECT_EQ(m().customAccelerationAxis, 0.0f) << "gravity stops at zero";
    EXPECT_GE(lowest, 0.0f) << "never crosses to braking";
}

TEST_F(Parked, SteeringReturnsAtItsGravityAndStopsAtZero) {
    r.controls().ChangeControllerMode(false);
    r.Hold(r.Left());
    r.Run(0.5);
    EXPECT_FLOAT_EQ(m().customSteerAxis, -1.0f);
    EXPECT_FLOAT_EQ(m().customLeanAxis.Value(), -1.0f) << "button mode leans with the steering";
    r.Release(r.Left());
    const float gravity = m().steerControls.y;
    // The wait is derived from the vehicle's own setting, so the check survives retuning: with a
    // gravity of 2 it is 0.25 s, which brings -1 back to -0.5.
    r.Run(0.5 / gravity);
    EXPECT_NEAR(m().customSteerAxis, -0.5f, 0.06f);
    float highest = -1;
    r.Run(1.0, [&] {
        // Steering left is negative, so an overshoot would show as a value above zero; the highest
        // one is kept for that reason.
        highest = std::max(highest, m().customSteerAxis);
        return true;
    });
    EXPECT_EQ(m().customSteerAxis, 0.0f);
    EXPECT_EQ(m().customLeanAxis.Value(), 0.0f);
    EXPECT_LE(highest, 0.0f);
}

TEST_F(Parked, ButtonCombinations) {
    r.controls().ChangeControllerMode(false);
    // Throttle and brake together cancel: the raw axis is 0 and the smoothed one decays.
    r.Hold(r.Throttle());
    // The axis is brought to full first, so that the later drop below 1 can only come from the
    // brake cancelling the throttle.
    r.Run(0.5);
    r.Hold(r.Brake());
    r.Run(0.2);
    EXPECT_EQ(m().rawCustomAccelerationAxis, 0.0f);
    EXPECT_LT(m().customAccelerationAxis, 1.0f);
    r.ReleaseAll();
    // Lets the axis run back to zero, so the throttle measured next is owed to the wheelie button
    // alone.
    r.Run(2);
    // The wheelie button alone opens the throttle and asks for a wheelie.
    r.Hold(r.Wheelie());
    r.Run(0.2);
    EXPECT_EQ(m().rawCustomAccelerationAxis, 2.0f);
    // At 2 per second, 0.2 s gives about 0.4, so 0.3 leaves a margin of a few frames.
    EXPECT_GT(m().customAccelerationAxis, 0.3f);
    EXPECT_TRUE(m().wheelieInput);
    r.Release(r.Wheelie());
    r.Run(0.05);
    EXPECT_FALSE(m().wheelieInput);
}

TEST_F(Parked, ModeSwitchShowsTheMatchingControlsAndStoresIt) {
    auto& mtc = r.canvas().mtc;
    r.controls().ChangeControllerMode(true);
    EXPECT_TRUE(r.controls().isJoystick);
    EXPECT_TRUE(mtc.joystick->sceneObject().activeSelf());
    // The stick takes over steering and wheelies only, so these three buttons go while throttle
    // and brake stay on screen in both modes.
    for (auto* b : {mtc.left.get(), mtc.right.get(), mtc.wheelie.get()}) EXPECT_FALSE(b->sceneObject().activeSelf());
    for (auto* b : {mtc.forward.get(), mtc.backward.get()}) EXPECT_TRUE(b->sceneObject().activeSelf());
    // The fallback of -1 tells a mode that was never stored from the two stored values, 1 for the
    // joystick and 0 for the buttons.
    EXPECT_EQ(r.w().prefs().GetInt("jm", -1), 1);

    r.controls().ChangeControllerMode(false);
    EXPECT_FALSE(mtc.joystick->sceneObject().activeSelf());
    for (auto* b : {mtc.left.get(), mtc.right.get(), mtc.wheelie.get()}) EXPECT_TRUE(b->sceneObject().activeSelf());
    EXPECT_EQ(r.w().prefs().GetInt("jm", -1), 0);
}

TEST(ControlsStart, StoredModeIsAppliedOnceTheOwnedVehicleIsKnown) {
    // Joystick mode is the default when nothing is stored.
    Ride fresh("StreetBike");
    EXPECT_TRUE(fresh.controls().isJoystick);
    EXPECT_FALSE(fresh.canvas().mtc.left->sceneObject().activeSelf());
    // Dereferencing and taking the address turns the stored reference into a plain pointer that
    // can be compared with the vehicle's.
    EXPECT_EQ(&*MotoController::Owner.get(fresh.w()), &fresh.moto());
}

TEST_F(Parked, KeyMirrorsItsButtonUnlessTheButtonIsTouched) {
    r.controls().ChangeControllerMode(false);
    auto& input = engine::Input::Of(r.w());
    MobileButtonHandler* fwd = r.Throttle();
    input.SetKey(engine::KeyCode::W, true);
    r.Run(0.05);
    // A pressed throttle button reads 1 and a pressed brake button -1; 0 means released.
    EXPECT_EQ(fwd->buttonPressed, 1);
    input.SetKey(engine::KeyCode::W, false);
    input.SetKey(engine::KeyCode::UpArrow, true);
    r.Run(0.05);
    EXPECT_EQ(fwd->buttonPressed, 1) << "arrows and letters both mirror the button";
    input.SetKey(engine::KeyCode::UpArrow, false);
    r.Run(0.05);
    EXPECT_EQ(fwd->buttonPressed, 0);

    // Held by touch: the key going up (or down) changes nothing until the finger lifts.
    MobileButtonHandler* brake = r.Brake();
    r.Hold(brake);
    input.SetKey(engine::KeyCode::S, true);
    r.Run(0.05);
    // The touch owns the button here. If the key's release were mirrored all the same, the brake
    // would drop to 0 under the finger.
    input.SetKey(engine::KeyCode::S, false);
    r.Run(0.05);
    EXPECT_EQ(brake->buttonPressed, -1);
    input.SetKey(engine::KeyCode::S, true);
    // The release takes effect at once, before any frame has run, although S is still down. The
    // mirror reads the key again on the next frame and brings back -1.
    r.Release(brake);
    EXPECT_EQ(brake->buttonPressed, 0);
    r.Run(0.05);
    EXPECT_EQ(brake->buttonPressed, -1) << "the mirror resumes once the finger is off";
    input.SetKey(engine::KeyCode::S, false);
}

TEST_F(Parked, JoystickModeSteersLeansAndPullsWheelies) {
    r.controls().ChangeControllerMode(true);
    // The stick is driven as a player would, by a pointer dragged to its rim.
    engine::Joystick& stick = *r.canvas().mtc.joystick;
    const engine::Rect rect = stick.rect();
    const engine::Vector2 centre{rect.x + rect.width * 0.5f, rect.y + rect.height * 0.5f};
    engine::PointerEvent e;
    e.pointerId = 3;
    e.position = centre;
    e.pressPosition = centre;
    stick.OnPointerDown(e);
    // The target lies a full width to the right and a full height down, well past the rim, so both
    // axes are deflected strongly. Pulling the stick down is what asks for a wheelie.
    e.position = {centre.x + rect.width, centre.y - rect.height};
    stick.OnDrag(e);
    ASSERT_GT(stick.Horizontal(), 0.5f);
    ASSERT_LT(stick.Vertical(), -0.5f);
    r.Run(1.0);
    EXPECT_GT(m().customSteerAxis, 0.5f);
    EXPECT_GT(m().customLeanAxis.Value(), 0.5f);
    EXPECT_TRUE(m().wheelieInput);
    // Lifting the pointer has to end the wheelie within a few frames, with no other input.
    stick.OnPointerUp(e);
    r.Run(0.05);
    EXPECT_FALSE(m().wheelieInput);
}

TEST_F(Parked, InJoystickModeTheKeysStandInForTheStick) {
    r.controls().ChangeControllerMode(true);
    auto& input = engine::Input::Of(r.w());
    input.SetKey(engine::KeyCode::RightArrow, true);
    // Space plays the part of pulling the stick down, and the arrow that of pushing it sideways;
    // the stick itself is not touched.
    input.SetKey(engine::KeyCode::Space, true);
    r.Run(1.0);
    EXPECT_GT(m().customSteerAxis, 0.5f);
    EXPECT_GT(m().customLeanAxis.Value(), 0.5f);
    EXPECT_TRUE(m().wheelieInput);
    input.SetKey(engine::KeyCode::RightArrow, false);
    input.SetKey(engine::KeyCode::Space, false);
    r.Run(0.05);
    EXPECT_FALSE(m().wheelieInput);
}
