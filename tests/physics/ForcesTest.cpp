/*
 * Checks the velocity a body has after one 0.02 s step against the formula for each kind of force,
 * torque, drag and limit. Most tests use a free-floating cube with gravity, drag and the spin
 * limit switched off, then turn on just the effect under test, so the expected number has a single
 * cause. Forces are added first and take effect in the following Step, which is why velocities are
 * read after it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/physics/PhysicsTestWorld.h"

using namespace physics_test;

namespace {

void ExpectNear(const Vector3& actual, const Vector3& expected, float tol = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
    EXPECT_NEAR(actual.z, expected.z, tol);
}

// A 2 kg unit cube floating free: inertia 2/12·(1+1) = 1/3 kg·m² about every axis.
struct FreeCube : PhysicsWorld {
    // Bound while the object is built: the PhysicsWorld base is complete before this member, so
    // BoxBodyAt can already create objects in it.
    Rigidbody& rb;
    explicit FreeCube(Quaternion rotation = Quaternion::Identity())
        : rb(BoxBodyAt(rotation)) {
        rb.SetUseGravity(false);
        rb.SetDrag(0);
        rb.SetAngularDrag(0);
        rb.SetMaxAngularVelocity(physics_defaults::kInfinity);
    }
    Rigidbody& BoxBodyAt(Quaternion rotation) {
        SceneObject& o = Object("Cube", {0, 10, 0}, rotation);
        // The collider is added before the body, so the box is there when the body is created.
        AddBox(o);
        return AddBody(o, 2.0f);
    }
};

struct ForceCase {
    const char* name;
    ForceMode mode;
    bool torque;
    Vector3 applied;
    // The cube starts at rest, so the change is also the velocity expected after the step.
    Vector3 expectedChange;  // of velocity or angular velocity over one 0.02 s step
};

}  // namespace

TEST(Forces, EachKindChangesVelocityByItsFormulaInOneStep) {
    // With these values a force of 4 N gives 4 · 0.02 / 2 = 0.04 m/s, and a torque of 1 N·m gives
    // 0.02 / (1/3) = 0.06 rad/s. Acceleration and velocity change do not depend on mass or
    // inertia.
    const float dt = 0.02f, m = 2.0f, inertia = 1.0f / 3.0f;
    const ForceCase cases[] = {
        {"force: F·dt/m", ForceMode::Force, false, {4, 0, 0}, {4 * dt / m, 0, 0}},
        {"acceleration: a·dt", ForceMode::Acceleration, false, {0, 4, 0}, {0, 4 * dt, 0}},
        {"impulse: J/m", ForceMode::Impulse, false, {0, 0, 4}, {0, 0, 4 / m}},
        {"velocity change: as given", ForceMode::VelocityChange, false, {4, -1, 0}, {4, -1, 0}},
        {"torque: τ·dt/I", ForceMode::Force, true, {0, 0, 1}, {0, 0, dt / inertia}},
        {"angular acceleration: α·dt", ForceMode::Acceleration, true, {1, 0, 0}, {dt, 0, 0}},
        {"torque impulse: J/I", ForceMode::Impulse, true, {0, 1, 0}, {0, 1 / inertia, 0}},
        {"angular velocity change: as given", ForceMode::VelocityChange, true, {0, 0, 2}, {0, 0, 2}},
    };
    for (const ForceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case, so no motion carries over from the one before.
        FreeCube w;
        if (c.torque)
            w.rb.AddTorque(c.applied, c.mode);
        else
            w.rb.AddForce(c.applied, c.mode);
        w.Step();
        ExpectNear(c.torque ? w.rb.angularVelocity() : w.rb.velocity(), c.expectedChange);
        // A force through the centre must not turn the cube, and a pure torque must not move it.
        ExpectNear(c.torque ? w.rb.velocity() : w.rb.angularVelocity(), {0, 0, 0});
        // Continuous kinds last one step only.
        const Vector3 after = c.torque ? w.rb.angularVelocity() : w.rb.velocity();
        w.Step();
        ExpectNear(c.torque ? w.rb.angularVelocity() : w.rb.velocity(), after);
    }
}

TEST(Forces, RelativeKindsUseTheBodyAxesAndAPointForceAlsoTurns) {
    const float dt = 0.02f;
    FreeCube w(Quaternion::Euler(0, 90, 0));  // local forward points along world +x
    w.rb.AddRelativeForce({0, 0, 4}, ForceMode::VelocityChange);
    w.rb.AddRelativeTorque({0, 0, 1}, ForceMode::VelocityChange);
    w.Step();
    ExpectNear(w.rb.velocity(), {4, 0, 0});
    ExpectNear(w.rb.angularVelocity(), {1, 0, 0});

    FreeCube p;
    // 2 N along z, 1 m to the right of the centre: torque r × F = (0, −2, 0).
    p.rb.AddForceAtPosition({0, 0, 2}, p.rb.worldCenterOfMass() + Vector3{1, 0, 0});
    p.Step();
    ExpectNear(p.rb.velocity(), {0, 0, 2 * dt / 2});
    // The factor 3 is one over the inertia of 1/3: -2 · 0.02 · 3 = -0.12 rad/s. The linear part is
    // the same as for a force through the centre.
    ExpectNear(p.rb.angularVelocity(), {0, -2 * dt * 3, 0});
}

TEST(Forces, GravityAndDragFollowTheStepFormulas) {
    const float dt = 0.02f;
    FreeCube w;
    w.rb.SetUseGravity(true);
    w.Step();
    ExpectNear(w.rb.velocity(), {0, -9.81f * dt, 0});

    // Drag divides the velocity after the forces were added: v ← (v + F·dt/m) / (1 + drag·dt).
    FreeCube d;
    d.rb.SetDrag(2);
    d.rb.SetAngularDrag(3);
    d.rb.SetVelocity({10, 0, 0});
    d.rb.SetAngularVelocity({0, 5, 0});
    d.rb.AddForce({100, 0, 0});
    d.Step();
    // (10 + 1) / 1.04 is about 10.58. Dividing before adding the force would give about 10.62,
    // which the tolerance tells apart.
    ExpectNear(d.rb.velocity(), {(10 + 100 * dt / 2) / (1 + 2 * dt), 0, 0});
    ExpectNear(d.rb.angularVelocity(), {0, 5 / (1 + 3 * dt), 0});
}

// The first torque asks for 50 rad/s and is cut to 7. Once the limit is lifted, adding 43 gives
// exactly 50, which shows that the excess was dropped and not kept for later.
TEST(Forces, MaximumAngularVelocityCapsTheSpinAndInfinityLiftsTheCap) {
    FreeCube w;
    w.rb.SetMaxAngularVelocity(physics_defaults::kMaxAngularVelocity);
    w.rb.AddTorque({0, 50, 0}, ForceMode::VelocityChange);
    w.Step();
    EXPECT_NEAR(w.rb.angularVelocity().Magnitude(), 7.0f, 1e-4f);
    EXPECT_NEAR(w.rb.angularVelocity().y, 7.0f, 1e-4f);

    w.rb.SetMaxAngularVelocity(physics_defaults::kInfinity);
    w.rb.AddTorque({0, 43, 0}, ForceMode::VelocityChange);
    w.Step();
    EXPECT_NEAR(w.rb.angularVelocity().y, 50.0f, 1e-3f);

    PhysicsWorld fresh;
    // Read from a plain body, because FreeCube has already replaced the default.
    EXPECT_EQ(fresh.BoxBody("Default", {0, 0, 0}).maxAngularVelocity(), 7.0f);
}

TEST(Forces, KinematicAndFrozenAxesIgnoreWhatTheyMustIgnore) {
    FreeCube w;
    // The flags combine with |, leaving x and z free to move and only y free to turn. The same
    // push on all axes then shows which parts get through.
    w.rb.SetConstraints(FreezePositionY | FreezeRotationX | FreezeRotationZ);
    w.rb.AddForce({1, 1, 1}, ForceMode::VelocityChange);
    w.rb.AddTorque({1, 1, 1}, ForceMode::VelocityChange);
    w.Step();
    ExpectNear(w.rb.velocity(), {1, 0, 1});
    ExpectNear(w.rb.angularVelocity(), {0, 1, 0});

    FreeCube k;
    k.rb.SetIsKinematic(true);
    // On a dynamic 2 kg body this would give 50 m/s, or 1 m of travel in the step, so an impulse
    // that got through could not be missed.
    k.rb.AddForce({0, 100, 0}, ForceMode::Impulse);
    k.Step();
    ExpectNear(k.rb.transform().position(), {0, 10, 0});
}
