// Tricks: progress from the wheelie angle, poses, hands, ground contact, handlebar and deselection.
#include <gtest/gtest.h>

#include "engine/anim/MultiParentConstraint.h"
#include "engine/anim/TwoBoneIKConstraint.h"
#include "game/0Cenas/Motos/Systems/Manobras/Scripts/ChangeTrick.h"
#include "game/0Cenas/Motos/Systems/Manobras/Scripts/HandController.h"
#include "game/0Cenas/Motos/Systems/Manobras/Scripts/Trick.h"
#include "game/0Cenas/Motos/Systems/Manobras/Scripts/TricksController.h"
#include "game/Física/Scripts/MotoAnimController.h"
#include "tests/support/CrashKit.h"

using namespace crashkit;

namespace {

// Measures straight-line distance, not each component, and includes the bound: with the default
// eps, points exactly 0.001 apart still count as equal.
bool Near(Vector3 a, Vector3 b, float eps = 1e-3f) { return (a - b).Magnitude() <= eps; }

// A vehicle with one trick that lifts the right hand off the bar to a pose point and opens it.
struct TrickBench {
    // Declared first so that the world exists before the constructor fills the pointers below,
    // which refer to objects inside it and are valid only while the bench lives.
    World w{Quiet("tricks")};
    MotoController* moto = nullptr;
    MotoAnimController* anim = nullptr;
    TricksController* tricks = nullptr;
    Trick* trick = nullptr;
    HandController* hand = nullptr;
    TwoBoneIKConstraint* ik = nullptr;
    SceneObject* target = nullptr;
    SceneObject* pose = nullptr;
    SceneObject* handles = nullptr;
    SceneObject* finger = nullptr;
    // Local position of the target under the IK object before a trick. AtRest compares with it, so
    // the constructor must place the target from this same value.
    Vector3 rest{0.3f, 1.1f, 0.5f};

    // Mode 0 derives progress directly from the wheelie angle; mode 1 ramps it over time.
    // `touchGround` lowers the pose to ground height, `turnBar` lets the trick turn the handlebar.
    TrickBench(int mode, bool touchGround = false, bool turnBar = false) {
        SceneObject& ground = w.CreateObject("Ground");
        // A box one unit high centred at -0.5 puts its top face at y = 0. It reaches 2 units from
        // the origin along x and z, which the drop test relies on.
        ground.transform().SetPosition({0, -0.5f, 0});
        ground.AddComponent<BoxCollider>()->SetSize({4, 1, 4});

        SceneObject& v = w.CreateObject("Moto");
        moto = v.AddComponent<MotoController>();
        moto->SetEnabled(false);  // only its fields matter here
        SceneObject& bar = w.CreateObject("Handles", &v.transform());
        bar.transform().SetLocalPosition({0, 1, 0.6f});
        moto->motoGeometry.handles = &bar;
        handles = &bar;

        SceneObject& rider = w.CreateObject("Rider", &v.transform());
        anim = rider.AddComponent<MotoAnimController>();
        SceneObject& handObj = w.CreateObject("RightHand", &rider.transform());
        SceneObject& f1 = w.CreateObject("Index", &handObj.transform());
        SceneObject& f2 = w.CreateObject("IndexTip", &f1.transform());
        // The fingers start bent because the open-hand check expects an identity rotation, which
        // an unbent finger would meet without the trick doing anything.
        f1.transform().SetLocalRotation(Quaternion::Euler(70, 0, 0));
        f2.transform().SetLocalRotation(Quaternion::Euler(60, 0, 0));
        finger = &f1;
        hand = handObj.AddComponent<HandController>();
        SceneObject& ikObj = w.CreateObject("RightHandIK", &rider.transform());
        ik = ikObj.AddComponent<TwoBoneIKConstraint>();
        target = &w.CreateObject("Target", &ikObj.transform());
        target->transform().SetLocalPosition(rest);

        SceneObject& trickObj = w.CreateObject("Trick", &v.transform());
        pose = &w.CreateObject("HandUp", &trickObj.transform());
        pose->transform().SetLocalPosition(touchGround ? Vector3{1, 0.05f, 0} : Vector3{0.6f, 1.6f, 0.2f});
        trick = trickObj.AddComponent<Trick>();
        trick->mode = mode;
        // With this range, proportional progress is (angle - 20) / 20 held to 0..1: 25 gives 0.25,
        // 30 gives 0.5 and 45 gives 1.
        trick->start = 20;
        trick->end = 40;
        trick->willDisableHandles = turnBar;
        trick->handleRotationWhenDisabled = 30;
        Limb limb;
        limb.limbToMove = target;
        limb.moveTo = pose;
        limb.parent = &v.transform();
        limb.hand = hand;
        limb.tIk = ik;
        limb.willTouchGround = touchGround;
        trick->limbs.push_back(limb);

        SceneObject& list = w.CreateObject("Tricks", &v.transform());
        tricks = list.AddComponent<TricksController>();
        tricks->tricks.emplace_back(trick);
        // The frame comes last, so that the components' first update already sees the complete
        // limb and the filled trick list.
        w.RunFrames(1);
    }
    /// Frames of 1/50 s at a wheelie angle.
    void Ride(float wheelie, int frames) {
        // The controller is disabled, so nothing in its own update replaces this angle while the
        // frames run.
        moto->wheelieAngle = wheelie;
        w.RunFrames(frames, 0.02);
    }
    // Checks the parent as well as the position, because a target left under the vehicle would
    // follow it instead of the IK object.
    bool AtRest() const {
        return target->transform().parent() == &ik->transform() && Near(target->transform().localPosition(), rest);
    }
};

}  // namespace

TEST(Tricks, ProportionalTrickFollowsTheWheelieAngle) {
    TrickBench b(0);
    b.tricks->Active = 0;
    b.w.RunFrames(1);
    struct Case { float wheelie; float progress; float weight; bool playing; };
    // One bench runs through the cases in order, so 20 has to end the trick that 45 started, and
    // 25 has to start it again. At exactly the start angle the trick is not playing, and the IK
    // weight is back at 1 although progress is 0.
    for (Case c : {Case{30, 0.5f, 0.5f, true}, Case{45, 1, 1, true}, Case{20, 0, 1, false}, Case{25, 0.25f, 0.25f, true},
                   Case{5, 0, 1, false}}) {
        SCOPED_TRACE(c.wheelie);
        b.Ride(c.wheelie, 1);
        EXPECT_NEAR(b.trick->progress, c.progress, 1e-5f);
        EXPECT_NEAR(b.ik->weight, c.weight, 1e-5f);
        EXPECT_EQ(b.trick->onTrick, c.playing);
        EXPECT_EQ(b.anim->disable, c.playing);
        EXPECT_EQ(b.hand->isHandOpen, c.playing);
        if (c.playing) {
            EXPECT_EQ(b.target->transform().parent(), &b.moto->transform());
            // Holds even at progress 0.25: the target sits fully at the pose, and the gradual
            // movement comes from the IK weight.
            EXPECT_TRUE(Near(b.target->transform().position(), b.pose->transform().position()));
            EXPECT_EQ(b.finger->transform().localRotation(), Quaternion::Identity()) << "the open hand straightens";
        } else {
            EXPECT_TRUE(b.AtRest());
        }
    }
}

TEST(Tricks, RampedTrickPlaysInAndUnwindsAtThreePerSecond) {
    TrickBench b(1, false, true);
    b.tricks->Active = 0;
    // Ten frames of 0.02 s at three per second give 0.2 * 3 = 0.6.
    b.Ride(30, 10);  // 0.2 s above the start angle
    EXPECT_NEAR(b.trick->progress, 0.6f, 1e-4f);
    EXPECT_TRUE(b.moto->disableHandles);
    // The bar turns by progress times its full 30 degrees, here 18, and the tolerance is in
    // degrees.
    EXPECT_LT(Quaternion::Angle(b.handles->transform().localRotation(),
                                Quaternion::AngleAxis(0.6f * 30, b.moto->RotationAxis)), 0.01f);
    // Five frames take off 0.1 * 3 = 0.3. The trick still counts as playing until progress reaches
    // zero, so the limbs and bar are not released yet.
    b.Ride(10, 5);  // below it half-way: unwinds
    EXPECT_NEAR(b.trick->progress, 0.3f, 1e-4f);
    EXPECT_TRUE(b.trick->onTrick);
    b.Ride(10, 5);
    // Compared exactly, so a rounding remainder from the repeated steps would fail here.
    EXPECT_EQ(b.trick->progress, 0);
    EXPECT_FALSE(b.trick->onTrick);
    EXPECT_FALSE(b.moto->disableHandles);
    EXPECT_TRUE(b.AtRest());
}

TEST(Tricks, FootTouchesTheGroundUnlessOverADrop) {
    TrickBench b(1, true);
    b.tricks->Active = 0;
    b.Ride(30, 2);
    EXPECT_NEAR(b.target->transform().position().y, 0.05f, 1e-3f) << "snapped 5 cm above the ground";
    // Beyond the edge of the ground the ray finds nothing within 0.56 m: the foot stays at its pose point.
    b.moto->transform().SetPosition({10, 0, 0});
    // The pose hangs below the vehicle and moves with it to x = 11, well past the ground's edge at
    // x = 2.
    b.Ride(30, 1);
    EXPECT_TRUE(Near(b.target->transform().position(), b.pose->transform().position()));
}

TEST(Tricks, DeselectingAPlayingTrickRestoresLimbsHandsAndHandlebar) {
    TrickBench b(0, false, true);
    b.tricks->Active = 0;
    b.Ride(30, 2);
    ASSERT_TRUE(b.trick->onTrick);
    ASSERT_TRUE(b.moto->disableHandles);
    // The angle stays at 30, inside the trick's range, so the release checked below can come only
    // from the deselection.
    b.tricks->Active = -1;
    b.w.RunFrames(1);
    EXPECT_FALSE(b.trick->sceneObject().activeSelf());
    EXPECT_TRUE(b.AtRest());
    EXPECT_FALSE(b.hand->isHandOpen);
    EXPECT_EQ(b.ik->weight, 1);
    EXPECT_FALSE(b.moto->disableHandles);
    EXPECT_FALSE(b.anim->disable);

    // An index the vehicle does not have selects nothing.
    b.tricks->Active = 7;
    b.w.RunFrames(1);
    EXPECT_FALSE(b.trick->sceneObject().activeSelf());
}

TEST(Tricks, ConstraintsHoldingAMovedTargetArePausedDuringTheTrick) {
    TrickBench b(0);
    // A grip follower keeps the hand target on the handlebar while riding.
    auto* grip = b.anim->sceneObject().AddComponent<MultiParentConstraint>();
    // This field ties the two together: the grip constrains the very object that the limb moves,
    // and both writing it would compete for its position.
    grip->constrainedObject = b.target;
    b.tricks->Active = 0;
    b.Ride(30, 1);
    EXPECT_FALSE(grip->enabled());
    // Below the start angle a proportional trick ends within one frame, and the grip has to be
    // back on by then.
    b.Ride(5, 1);
    EXPECT_TRUE(grip->enabled());
}

TEST(Tricks, SelectionControlRefusesTricksTheLocalVehicleLacks) {
    Room room;
    SceneObject& control = room.host().w().CreateObject("Manobras");
    auto* choice = control.AddComponent<ChangeTrick>();
    choice->SelectTrick(0);  // no local vehicle yet: nothing to select on
    MotoController* moto = room.Spawn(0);
    auto* tricks = moto->GetComponentInChildren<TricksController>(true);
    SceneObject& trickObj = room.host().w().CreateObject("Trick", &moto->transform());
    tricks->tricks.emplace_back(trickObj.AddComponent<Trick>());
    choice->SelectTrick(0);
    EXPECT_EQ(tricks->Active.Value(), 0);
    // The list holds one trick, so 1 is the first index past its end; -2 lies below -1, which is
    // the accepted value for no trick. A refusal leaves the earlier selection in place.
    for (int bad : {1, 7, -2}) {
        choice->SelectTrick(bad);
        EXPECT_EQ(tricks->Active.Value(), 0) << bad;
    }
    // One error for each of the three refused indices, so the early call without a vehicle must
    // not have logged one.
    EXPECT_EQ(Errors(room.host().w()).size(), 3u);
    choice->SelectTrick(-1);
    EXPECT_EQ(tricks->Active.Value(), -1);
}
