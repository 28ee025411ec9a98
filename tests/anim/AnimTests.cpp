/*
 * Checks the animation constraints and the Animator by building small skeletons in a fresh World,
 * running frames and reading the bone transforms back. The Leg and Posed fixtures wire up the
 * objects; a test then moves targets, weights or parameters and runs the world, since poses are
 * read only after a frame has applied them. Expected positions follow from the fixtures' bone
 * lengths and offsets, so changing a fixture's numbers means reworking the expectations that use
 * them.
 */
#include <gtest/gtest.h>

#include "engine/anim/Animator.h"
#include "engine/anim/MultiAimConstraint.h"
#include "engine/anim/MultiParentConstraint.h"
#include "engine/anim/Rig.h"
#include "engine/anim/TwoBoneIKConstraint.h"
#include "engine/content/Content.h"
#include "engine/core/World.h"

using namespace engine;

namespace {

// A named world with log echo off, used by the tests and fixtures here.
WorldOptions Quiet() {
    WorldOptions o;
    o.name = "anim";
    o.logEcho = false;
    return o;
}

// Compares each axis on its own, so a failure names the axis that is off.
void ExpectNear(Vector3 a, Vector3 b, float tol = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// A leg: hip at the origin, knee 0.5 m below, foot 0.5 m below the knee, with a rig holding one two-bone IK.
struct Leg {
    // Members are initialised in declaration order: the world has to come first, and each parent
    // before the children created under it.
    World world{Quiet()};
    SceneObject& rider = world.CreateObject("Rider");
    SceneObject& hip = world.CreateObject("Hip", &rider.transform());
    SceneObject& knee = world.CreateObject("Knee", &hip.transform());
    SceneObject& foot = world.CreateObject("Foot", &knee.transform());
    SceneObject& rigObject = world.CreateObject("Rig 1", &rider.transform());
    SceneObject& ikObject = world.CreateObject("FootIK", &rigObject.transform());
    SceneObject& target = world.CreateObject("Target", &ikObject.transform());
    SceneObject& hint = world.CreateObject("Hint", &ikObject.transform());
    Rig* rig = rigObject.AddComponent<Rig>();
    TwoBoneIKConstraint* ik = ikObject.AddComponent<TwoBoneIKConstraint>();

    // Unposed, the foot rests at (0, -1, 0), the position the tests expect when the constraint has
    // no effect. The target stays at its parent's origin until a test moves it.
    Leg() {
        knee.transform().SetLocalPosition({0, -0.5f, 0});
        foot.transform().SetLocalPosition({0, -0.5f, 0});
        ik->root = &hip;
        ik->mid = &knee;
        ik->tip = &foot;
        ik->target = &target;
        hint.transform().SetPosition({0, -0.5f, 1});   // knee forward
        ik->hint = &hint;
    }
};

}  // namespace

TEST(TwoBoneIK, TipReachesReachableTargetsAndBonesKeepTheirLength) {
    // All four lie within the chain's reach of 0.5 + 0.5 = 1 m; the farthest, (0, -0.8, 0.2), is
    // about 0.82 m from the hip.
    const Vector3 targets[] = {{0, -0.8f, 0.2f}, {0.3f, -0.6f, 0.3f}, {0, -0.3f, 0.5f}, {-0.4f, -0.2f, -0.3f}};
    for (Vector3 t : targets) {
        // A new leg for each target, so no solve starts from the pose the previous one left.
        Leg leg;
        leg.target.transform().SetPosition(t);
        leg.world.RunFrame(1 / 60.0);
        ExpectNear(leg.foot.transform().position(), t);
        EXPECT_NEAR((leg.knee.transform().position() - leg.hip.transform().position()).Magnitude(), 0.5f, 1e-4f);
        EXPECT_NEAR((leg.foot.transform().position() - leg.knee.transform().position()).Magnitude(), 0.5f, 1e-4f);
    }
}

// The target is about 0.707 m from the hip, so the knee sits about 0.354 m off the hip-foot line.
// That puts its z near 0.4 with the hint in front and near -0.3 with the hint behind, well past
// the 0.2 limits. Running five frames each time would show a knee that drifts or flips when solved
// again.
TEST(TwoBoneIK, KneeBendsTowardsTheHintAndStaysPutFrameAfterFrame) {
    Leg leg;
    leg.target.transform().SetPosition({0, -0.7f, 0.1f});
    leg.world.RunFrames(5);
    EXPECT_GT(leg.knee.transform().position().z, 0.2f);   // forward, towards the hint
    leg.hint.transform().SetPosition({0, -0.5f, -1});
    leg.world.RunFrames(5);
    EXPECT_LT(leg.knee.transform().position().z, -0.2f);
    ExpectNear(leg.foot.transform().position(), {0, -0.7f, 0.1f});
}

// The target is 3 m away and the leg only 1 m long, so the foot has to end 1 m from the hip,
// pointing along forward.
TEST(TwoBoneIK, UnreachableTargetStretchesTheChainTowardsIt) {
    Leg leg;
    leg.target.transform().SetPosition({0, 0, 3});
    leg.world.RunFrame(1 / 60.0);
    Vector3 foot = leg.foot.transform().position();
    EXPECT_NEAR(foot.Magnitude(), 1.0f, 1e-3f);
    EXPECT_GT(Vector3::Dot(foot.Normalized(), Vector3::forward()), 0.999f);
}

TEST(TwoBoneIK, WeightsBlendFromTheAnimatedPose) {
    struct Case { float rigWeight, constraintWeight; bool reaches; bool untouched; };
    // Either weight at 0 must leave the rest pose, while both at 1 must reach the target. The 0.5
    // case belongs to neither group and is checked for lying in between.
    const Case cases[] = {{1, 1, true, false}, {0, 1, false, true}, {1, 0, false, true}, {0.5f, 1, false, false}};
    for (const Case& c : cases) {
        Leg leg;
        leg.rig->weight = c.rigWeight;
        leg.ik->weight = c.constraintWeight;
        Vector3 target{0, -0.5f, 0.5f};
        leg.target.transform().SetPosition(target);
        leg.world.RunFrame(1 / 60.0);
        Vector3 foot = leg.foot.transform().position();
        float miss = (foot - target).Magnitude();
        if (c.reaches) {
            EXPECT_LT(miss, 1e-3f);
        }
        if (c.untouched) {
            ExpectNear(foot, {0, -1, 0});
        }
        if (!c.reaches && !c.untouched) {
            EXPECT_GT(miss, 0.05f);
            // The resting foot is about 0.707 m from the target, so a half-weight miss has to fall
            // between 0.05 and about 0.657 m; the margins rule out both end poses.
            EXPECT_LT(miss, (Vector3{0, -1, 0} - target).Magnitude() - 0.05f);
        }
    }
}

// The switches are tested one at a time: first the rig off with its constraint on, then the rig on
// with the constraint off. Either alone must keep the foot at rest.
TEST(Rig, DisabledRigOrConstraintLeavesThePose) {
    Leg leg;
    leg.target.transform().SetPosition({0, -0.5f, 0.5f});
    leg.rig->SetEnabled(false);
    leg.world.RunFrame(1 / 60.0);
    ExpectNear(leg.foot.transform().position(), {0, -1, 0});
    leg.rig->SetEnabled(true);
    leg.ik->SetEnabled(false);
    leg.world.RunFrame(1 / 60.0);
    ExpectNear(leg.foot.transform().position(), {0, -1, 0});
}

namespace {
// Records where a bone is when the after-animation hook runs.
class Probe : public Component {
public:
    Ref<SceneObject> watched;
    Vector3 seen{};
    // Copies the position during the hook, so a constraint solved later in the frame would leave
    // the old pose in seen.
    void OnAfterAnimation() override { seen = watched->transform().position(); }
};
}  // namespace

TEST(Rig, ConstraintsAreSolvedBeforeTheAfterAnimationHook) {
    Leg leg;
    Probe* probe = leg.rider.AddComponent<Probe>();
    probe->watched = &leg.foot;
    leg.target.transform().SetPosition({0.2f, -0.6f, 0.4f});
    leg.world.RunFrame(1 / 60.0);
    ExpectNear(probe->seen, {0.2f, -0.6f, 0.4f});
}

TEST(MultiParent, FollowsItsSourcesWithTheFirstOffset) {
    World world{Quiet()};
    SceneObject& rigObject = world.CreateObject("Rig");
    rigObject.AddComponent<Rig>();
    SceneObject& bone = world.CreateObject("Hips");
    bone.transform().SetPosition({0, 1, 0});
    SceneObject& a = world.CreateObject("A");
    SceneObject& b = world.CreateObject("B");
    a.transform().SetPosition({0, 0.5f, 0});
    // Both sources start at the same place, so the bone's offset from either is (0, 0.5, 0). B has
    // weight 0 and does not pull yet.
    b.transform().SetPosition({0, 0.5f, 0});
    auto* c = rigObject.AddComponent<MultiParentConstraint>();
    c->constrainedObject = &bone;
    c->sourceObjects = {{&a, 1}, {&b, 0}};
    world.RunFrame(1 / 60.0);
    ExpectNear(bone.transform().position(), {0, 1, 0});

    a.transform().SetPosition({1, 0.5f, 0});
    // The offset turns with the source, but it lies along the y axis, so a 90 degree yaw leaves it
    // unchanged: (1, 0.5, 0) + (0, 0.5, 0) = (1, 1, 0).
    a.transform().SetRotation(Quaternion::Euler(0, 90, 0));
    world.RunFrame(1 / 60.0);
    ExpectNear(bone.transform().position(), {1, 1, 0});
    EXPECT_NEAR(Quaternion::Angle(bone.transform().rotation(), Quaternion::Euler(0, 90, 0)), 0, 0.05f);

    // Two equal sources: halfway.
    c->sourceObjects[1].weight = 1;
    // With A's yaw undone the sources differ in position only: A asks for (1, 1, 0), B for (0, 1,
    // 0), and the average is (0.5, 1, 0).
    a.transform().SetRotation(Quaternion::Identity());
    world.RunFrame(1 / 60.0);
    ExpectNear(bone.transform().position(), {0.5f, 1, 0});
}

TEST(MultiAim, TurnsTheAimAxisAtTheSourceByItsWeight) {
    World world{Quiet()};
    SceneObject& rigObject = world.CreateObject("Rig");
    rigObject.AddComponent<Rig>();
    SceneObject& head = world.CreateObject("Head");
    SceneObject& lookAt = world.CreateObject("LookAt");
    lookAt.transform().SetPosition({10, 0, 0});
    auto* c = rigObject.AddComponent<MultiAimConstraint>();
    c->constrainedObject = &head;
    c->sourceObjects = {{&lookAt, 1}};
    world.RunFrame(1 / 60.0);
    ExpectNear(head.transform().forward(), {1, 0, 0});

    // No Animator resets the head here. Left aimed from the last frame, it would stay at 90
    // degrees; from identity, half of the 90 degree turn gives 45.
    head.transform().SetRotation(Quaternion::Identity());
    c->weight = 0.5f;
    world.RunFrame(1 / 60.0);
    EXPECT_NEAR(Vector3::Angle(head.transform().forward(), Vector3::forward()), 45, 0.1f);
}

namespace {
struct Posed {
    World world{Quiet()};
    SceneObject& rider = world.CreateObject("Rider");
    SceneObject& hips = world.CreateObject("Hips", &rider.transform());
    SceneObject& spine = world.CreateObject("Spine", &hips.transform());
    Animator* animator = rider.AddComponent<Animator>();
    // Each pose lists its name, the bool parameter that selects it and its bone rotations. Stand
    // names no bones, so the spine returns to its rest pitch of 0.
    Posed() {
        animator->skeleton = &hips;
        animator->crossFade = 0.5f;
        animator->poses = {{"Riding", "", {{"Hips/Spine", {20, 0, 0}}}},
                           {"Wheelie", "wheelie", {{"Hips/Spine", {-10, 0, 0}}}},
                           {"Stand", "", {}}};
    }
    // Maps angles above 180 to negative ones, so a pitch of -10 reported as 350 compares as -10.
    float SpinePitch() {
        float x = spine.transform().localEulerAngles().x;
        return x > 180 ? x - 360 : x;
    }
};
}  // namespace

TEST(Animator, HoldsTheFirstPoseAndResetsBonesEveryFrame) {
    Posed p;
    p.world.RunFrame(1 / 60.0);
    EXPECT_NEAR(p.SpinePitch(), 20, 0.01f);
    p.spine.transform().SetLocalRotation(Quaternion::Euler(70, 0, 0));   // e.g. left over by a constraint
    p.world.RunFrame(1 / 60.0);
    EXPECT_NEAR(p.SpinePitch(), 20, 0.01f);
}

TEST(Animator, CrossFadesToPlayedAndParameterSelectedPoses) {
    Posed p;
    p.world.RunFrame(1 / 60.0);
    EXPECT_TRUE(p.animator->Play("Stand"));
    EXPECT_FALSE(p.animator->Play("NoSuchPose"));
    // Halfway through the 0.5 s fade from 20 to 0; the wide bounds only ask for a value between
    // the two poses, whatever the fade curve.
    p.world.RunFor(0.25);
    EXPECT_GT(p.SpinePitch(), 2);
    EXPECT_LT(p.SpinePitch(), 18);
    p.world.RunFor(0.5);
    EXPECT_NEAR(p.SpinePitch(), 0, 0.01f);
    // The failed Play of an unknown name has not replaced Stand.
    EXPECT_EQ(p.animator->currentPoseName(), "Stand");

    p.animator->SetBool("wheelie", true);   // a selecting parameter beats the played pose
    p.world.RunFor(1);
    EXPECT_NEAR(p.SpinePitch(), -10, 0.01f);
    // Clearing the parameter returns to the pose played last, Stand at 0, not to the first pose at
    // 20.
    p.animator->SetBool("wheelie", false);
    p.world.RunFor(1);
    EXPECT_NEAR(p.SpinePitch(), 0, 0.01f);
}

TEST(Animator, SwitchedOffKeepsTheBonesAsTheyAre) {
    Posed p;
    p.world.RunFrame(1 / 60.0);
    p.animator->SetEnabled(false);
    p.spine.transform().SetLocalRotation(Quaternion::Euler(45, 0, 0));
    p.world.RunFor(0.5);
    EXPECT_NEAR(p.SpinePitch(), 45, 0.01f);
    // Switching on again takes effect within one frame: the pitch is back at 20 without a fade
    // from 45.
    p.animator->SetEnabled(true);
    p.world.RunFrame(1 / 60.0);
    EXPECT_NEAR(p.SpinePitch(), 20, 0.01f);
}

TEST(Animator, ParametersKeepTheirTypesAndCountChanges) {
    Posed p;
    uint64_t before = p.animator->changeCount();
    p.animator->SetFloat("speed", 3.5f);
    p.animator->SetInteger("gear", 2);
    p.animator->SetBool("wheelie", true);
    EXPECT_FLOAT_EQ(p.animator->GetFloat("speed"), 3.5f);
    EXPECT_EQ(p.animator->GetInteger("gear"), 2);
    EXPECT_TRUE(p.animator->GetBool("wheelie"));
    EXPECT_FALSE(p.animator->GetBool("missing"));
    uint64_t after = p.animator->changeCount();
    EXPECT_GT(after, before);
    // Only a real change of value raises the counter, so setting 3.5 again leaves it where it was.
    p.animator->SetFloat("speed", 3.5f);   // same value: no change
    EXPECT_EQ(p.animator->changeCount(), after);
}

TEST(Animator, RestPoseIsTheSkeletonAsBuiltEvenIfABoneMovesBeforeTheFirstFrame) {
    auto content = std::make_shared<Content>();
    auto t = content->AddTemplateFromString("Figure", R"({"name": "Figure", "components": [
        {"type": "Animator", "fields": {"skeleton": "Hips", "poses": [{"name": "Sit", "bones": []}]}}],
        "children": [{"name": "Hips", "position": [0, 0.1, 0], "children": [{"name": "Spine", "position": [0, 0.2, 0]}]}]})");
    ASSERT_TRUE(t.ok()) << t.error;
    World w(Quiet());
    SceneObject* figure = w.Instantiate(*t.value(), {0, 1, 0}, Quaternion::Identity());
    Transform* hips = figure->transform().Find("Hips");
    // The move comes after Instantiate but before any frame. If the rest pose were taken at the
    // first frame, the hips would stay at 0 instead of returning to 0.1.
    hips->SetLocalPosition({0, 0, 0});   // e.g. a ragdoll putting its root back before the first frame
    w.RunFrame(1 / 60.0);
    ExpectNear(hips->localPosition(), {0, 0.1f, 0});
    // Heights add up from the figure: 1 + 0.1 + 0.2 = 1.3.
    ExpectNear(figure->transform().Find("Hips/Spine")->position(), {0, 1.3f, 0});
}
