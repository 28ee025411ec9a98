/*
 * Builds small jointed setups in a PhysicsWorld, steps them, and compares the resulting pose,
 * offset or spin with values worked out by hand. Each test makes its own worlds, so no state
 * passes between tests. A joint is added to the body that should move and is tied either to a
 * kinematic frame or, without a connected body, to the world. The pose in which the joint is set
 * up becomes its rest pose, so tests that disturb a body afterwards run a single Step() first.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/physics/PhysicsTestWorld.h"

using namespace physics_test;

namespace {

using M = ConfigurableJointMotion;

// Leaves one of six degrees of freedom: the wheel may turn about its own x axis, while the three
// linear and the other two angular motions are locked. A null frame pins the wheel to the world.
// The joint is returned so that a caller can still change it before the first step or re-aim it
// later.
ConfigurableJoint& Axle(SceneObject& wheel, Rigidbody* frame) {
    auto* j = wheel.AddComponent<ConfigurableJoint>();
    j->SetConnectedBody(frame);
    j->SetAxis({1, 0, 0});
    j->SetXMotion(M::Locked);
    j->SetYMotion(M::Locked);
    j->SetZMotion(M::Locked);
    j->SetAngularXMotion(M::Free);
    j->SetAngularYMotion(M::Locked);
    j->SetAngularZMotion(M::Locked);
    return *j;
}

float AngleDeg(const Quaternion& a, const Quaternion& b) { return Quaternion::Angle(a, b); }

}  // namespace

TEST(Joints, AWheelFreeOnlyAboutItsAxleSpinsAboutItAndStaysOnUnderLoad) {
    PhysicsWorld w;
    Rigidbody& frame = w.BoxBody("Frame", {0, 2, 0}, {0.3f, 0.3f, 1}, 150);
    frame.SetIsKinematic(true);
    Rigidbody& wheel = w.SphereBody("Wheel", {0, 1.5f, 0.6f}, 0.3f, 10);
    // The spin must not run into a speed cap: 20 N·m on a sphere of 0.4·10·0.3² = 0.36 kg·m² gives
    // about 55 rad/s², so some 110 rad/s after 100 steps of 0.02 s, before any drag.
    wheel.SetMaxAngularVelocity(physics_defaults::kInfinity);
    Axle(wheel.sceneObject(), &frame);
    w.Step();
    for (int i = 0; i < 100; ++i) {
        wheel.AddTorque({20, 5, 5});  // only the part about the axle may turn it
        w.Step();
    }
    EXPECT_GT(wheel.angularVelocity().x, 10.0f);
    EXPECT_LT(std::fabs(wheel.angularVelocity().y) + std::fabs(wheel.angularVelocity().z), 0.05f);
    EXPECT_LT(Vector3::Distance(wheel.transform().position(), {0, 1.5f, 0.6f}), 0.01f);  // hangs on despite 98 N
}

TEST(Joints, ALimitedSlideWithASpringIsASuspension) {
    struct Case {
        const char* name;
        M motion;
        float limit, limitSpring, driveSpring;
        float expectedOffset, tolerance;
    };
    const float g = 9.81f, m = 10.0f;
    // The load is m·g = 98.1 N. Free, the drive balances it at 98.1/2000 = 0.049 m. A limit at
    // 0.01 m stops the fork earlier. With the soft limit the drive carries 2000·0.01 = 20 N there
    // and the limit spring the other 78.1 N, which adds 0.0078 m and gives -0.0178. Letting the
    // drive grow beyond the limit as well would give 78.1/12000 = 0.0065 m, a difference of 1.3 mm
    // that the 4 mm tolerance covers.
    const Case cases[] = {
        {"free slide: the drive holds m·g/k below", M::Free, 0, 0, 2000, -m * g / 2000, 0.003f},
        {"hard limit stops the sag", M::Limited, 0.01f, 0, 2000, -0.01f, 0.003f},
        {"soft limit: its spring takes the rest", M::Limited, 0.01f, 10000, 2000,
         -0.01f - (m * g - 2000 * 0.01f) / 10000, 0.004f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsWorld w;
        Rigidbody& frame = w.BoxBody("Frame", {0, 2, 0}, {0.3f, 0.3f, 1}, 150);
        frame.SetIsKinematic(true);
        Rigidbody& fork = w.BoxBody("Fork", {0, 1.5f, 0.6f}, {0.1f, 0.4f, 0.1f}, m);
        auto* j = fork.sceneObject().AddComponent<ConfigurableJoint>();
        j->SetConnectedBody(&frame);
        j->SetXMotion(M::Locked);
        j->SetYMotion(c.motion);
        j->SetZMotion(M::Locked);
        j->SetAngularXMotion(M::Locked);
        j->SetAngularYMotion(M::Locked);
        j->SetAngularZMotion(M::Locked);
        j->SetLinearLimit({c.limit, 0, 0});
        // The damping follows the spring, 500 for 10000, and is 0 together with it in the cases
        // without a limit spring.
        j->SetLinearLimitSpring({c.limitSpring, c.limitSpring / 20});
        j->SetYDrive({c.driveSpring, 100, physics_defaults::kInfinity});
        w.Step(150);
        EXPECT_NEAR(j->currentOffset().y, c.expectedOffset, c.tolerance);
        EXPECT_NEAR(j->currentOffset().x, 0.0f, 1e-3f);
        // A body at rest shows that the offset above is the equilibrium and not a moment caught in
        // mid-swing.
        EXPECT_LT(fork.velocity().Magnitude(), 0.01f);
    }
}

TEST(Joints, TheSlerpDriveBringsTheBodyToItsTargetWithinItsForceBound) {
    // Lets a weightless limb pinned at its centre follow the drive for 3 s and returns its final
    // rotation by value, since the world ends with the call.
    auto run = [](float maxForce, bool swap) {
        PhysicsWorld w;
        Rigidbody& rb = w.BoxBody("Limb", {0, 1, 0}, {0.2f, 0.6f, 0.2f}, 4);
        rb.SetUseGravity(false);
        auto* j = rb.sceneObject().AddComponent<ConfigurableJoint>();
        j->SetXMotion(M::Locked);
        j->SetYMotion(M::Locked);
        j->SetZMotion(M::Locked);
        j->SetRotationDriveMode(RotationDriveMode::Slerp);
        j->SetSlerpDrive({200, 20, maxForce});
        j->SetTargetRotation(Quaternion::Euler(60, 0, 0));
        j->SetSwapBodies(swap);
        w.Step(150);
        return rb.transform().rotation();
    };
    EXPECT_LT(AngleDeg(run(physics_defaults::kInfinity, false), Quaternion::Euler(60, 0, 0)), 1.0f);
    // With the bodies swapped the world is the moving side: the body turns the other way.
    EXPECT_LT(AngleDeg(run(physics_defaults::kInfinity, true), Quaternion::Euler(-60, 0, 0)), 1.0f);
    // Bounded to 0.005 N·m the drive turns the limb (0.13 kg·m²) by about 10° in 3 s.
    const float weak = AngleDeg(run(0.005f, false), Quaternion::Identity());
    // The inertia is 4/12·(0.6² + 0.2²) = 0.133 kg·m², so 0.005 N·m gives 0.0375 rad/s² and
    // ½·0.0375·3² = 0.17 rad, or 9.7°. The lower bound shows that the drive acts at all, the upper
    // one that its force bound holds.
    EXPECT_GT(weak, 5.0f);
    EXPECT_LT(weak, 15.0f);
}

TEST(Joints, WorldSpaceAxesAndReaimingChangeWhichWayTheWheelTurns) {
    // Applies the same torque about world x to a wheel already turned by 90°, so the result
    // depends on the space in which the axis {1, 0, 0} is read.
    auto spin = [](bool worldSpace) {
        PhysicsWorld w;
        Rigidbody& wheel = w.SphereBody("Wheel", {0, 1, 0}, 0.3f, 10);
        wheel.transform().SetRotation(Quaternion::Euler(0, 90, 0));  // local x points along world −z
        wheel.SetUseGravity(false);
        auto& j = Axle(wheel.sceneObject(), nullptr);
        j.SetConfiguredInWorldSpace(worldSpace);
        w.Step();
        for (int i = 0; i < 20; ++i) {
            wheel.AddTorque({5, 0, 0});
            w.Step();
        }
        return wheel.angularVelocity().x;
    };
    EXPECT_LT(std::fabs(spin(false)), 0.05f);  // the axle is the body's x, across the torque
    EXPECT_GT(spin(true), 1.0f);               // the axle is world x

    // Steering: turn the wheel and set the axis again; the axle follows the new orientation.
    PhysicsWorld w;
    Rigidbody& wheel = w.SphereBody("Wheel", {0, 1, 0}, 0.3f, 10);
    wheel.SetUseGravity(false);
    auto& j = Axle(wheel.sceneObject(), nullptr);
    // The joint must first be set up with the old axle; otherwise the test would not show that a
    // later SetAxis re-aims it.
    w.Step();
    wheel.transform().SetRotation(Quaternion::Euler(0, 90, 0));
    // The value is the same as before, yet the call matters: it takes the axis again from the
    // wheel's present orientation. With the old axle kept, the torque about world z would be
    // across it.
    j.SetAxis({1, 0, 0});
    for (int i = 0; i < 20; ++i) {
        wheel.AddTorque({0, 0, -5});  // about the new axle (world −z)
        w.Step();
    }
    EXPECT_LT(wheel.angularVelocity().z, -1.0f);
    // The wheel's right vector is its axle, so spinning leaves it unchanged. Comparing this
    // direction instead of the full rotation checks the steering alone.
    EXPECT_LT(AngleDeg(Quaternion::LookRotation(wheel.transform().right(), {0, 1, 0}),
                       Quaternion::LookRotation({0, 0, -1}, {0, 1, 0})), 1.0f);
}

TEST(Joints, AngularLimitsStopTheTurnAndProjectionPullsAStrayBodyBack) {
    struct Case {
        const char* name;
        Vector3 torque;
        float expectedDeg;
    };
    // The expected angles are positive because Quaternion::Angle has no sign: the low limit of
    // -30° is measured as 30.
    const Case cases[] = {
        {"x stops at the high limit", {50, 0, 0}, 45},
        {"x stops at the low limit", {-50, 0, 0}, 30},
        {"y swings to its limit", {0, 50, 0}, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsWorld w;
        Rigidbody& rb = w.BoxBody("Limb", {0, 1, 0}, {0.2f, 0.2f, 0.6f}, 2);
        rb.SetUseGravity(false);
        auto* j = rb.sceneObject().AddComponent<ConfigurableJoint>();
        j->SetXMotion(M::Locked);
        j->SetYMotion(M::Locked);
        j->SetZMotion(M::Locked);
        j->SetAngularXMotion(M::Limited);
        j->SetAngularYMotion(M::Limited);
        j->SetAngularZMotion(M::Locked);
        j->SetLowAngularXLimit({-30, 0, 0});
        j->SetHighAngularXLimit({45, 0, 0});
        j->SetAngularYLimit({20, 0, 0});
        // The torque is applied again before each step, so the limb is still being pressed against
        // its limit when the angle is read.
        for (int i = 0; i < 60; ++i) {
            rb.AddTorque(c.torque);
            w.Step();
        }
        EXPECT_NEAR(Quaternion::Angle(rb.transform().rotation(), Quaternion::Identity()), c.expectedDeg, 2.0f);
    }

    PhysicsWorld w;
    Rigidbody& rb = w.SphereBody("Bob", {0, 1, 0}, 0.2f, 1);
    rb.SetUseGravity(false);
    auto* j = rb.sceneObject().AddComponent<ConfigurableJoint>();
    j->SetXMotion(M::Locked);
    j->SetYMotion(M::Locked);
    j->SetZMotion(M::Locked);
    j->SetProjectionMode(JointProjectionMode::PositionAndRotation);
    j->SetProjectionDistance(0.1f);
    w.Step();
    rb.transform().SetPosition({0, 3, 0});  // 2 m off its anchor
    w.Step();
    // Projection has one step to act, and it need not bring the body fully home: ending within the
    // projection distance of 0.1 m is enough, with 1 mm for rounding.
    EXPECT_LE(Vector3::Distance(rb.transform().position(), {0, 1, 0}), 0.1f + 1e-3f);
}

TEST(Joints, SwitchingABodyKinematicAndBackKeepsTheJointsRestPose) {
    PhysicsWorld w;
    Rigidbody& rb = w.BoxBody("Bone", {0, 1, 0}, {0.2f, 0.6f, 0.2f}, 2);
    rb.SetUseGravity(false);
    auto* j = rb.sceneObject().AddComponent<ConfigurableJoint>();
    j->SetXMotion(M::Locked);
    j->SetYMotion(M::Locked);
    j->SetZMotion(M::Locked);
    j->SetAngularXMotion(M::Locked);
    j->SetAngularYMotion(M::Locked);
    j->SetAngularZMotion(M::Locked);
    // Sets up the joint at height 1 with no rotation. If switching back from kinematic took a new
    // rest pose, the body would stay at 1.2 m and 30° and both checks at the end would fail.
    w.Step();
    // Animated while kinematic (the riding rider), then let go (the ragdoll): the joint pulls it back.
    rb.SetIsKinematic(true);
    rb.transform().SetPositionAndRotation({0, 1.2f, 0}, Quaternion::Euler(30, 0, 0));
    w.Step(3);
    rb.SetIsKinematic(false);
    w.Step(60);
    EXPECT_LT(Quaternion::Angle(rb.transform().rotation(), Quaternion::Identity()), 1.0f);
    EXPECT_LT(Vector3::Distance(rb.transform().position(), {0, 1, 0}), 0.01f);
}
