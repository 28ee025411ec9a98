/*
 * Checks that the centre of mass can be moved on a live body without disturbing its pose or
 * motion, and that the new centre then governs how the body balances. The first test compares
 * state just before and after the change, with no step between. The others let the simulation run:
 * one expects a plank to tip, the other expects a frame to stay still while its centre keeps
 * changing.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/physics/PhysicsTestWorld.h"

using namespace physics_test;

namespace {
void ExpectNear(const Vector3& a, const Vector3& b, float tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}
}  // namespace

TEST(CenterOfMass, MovingItKeepsThePoseAndTheVelocityOfEveryMaterialPoint) {
    PhysicsWorld w;
    SceneObject& o = w.Object("Frame", {1, 5, 2}, Quaternion::Euler(10, 30, 5));
    w.AddBox(o, {0.4f, 0.6f, 1.6f});
    w.AddBox(o, {0.2f, 0.2f, 0.4f}, {0, 0.5f, 0.6f});
    Rigidbody& rb = w.AddBody(o, 150);
    rb.SetUseGravity(false);
    rb.SetAngularDrag(0);
    rb.SetMaxAngularVelocity(physics_defaults::kInfinity);
    rb.SetVelocity({1, 2, 3});
    rb.SetAngularVelocity({0.5f, -2, 1});
    w.Step();

    // The object's origin and two opposite corners of the large box, in local space.
    const Vector3 points[] = {{0, 0, 0}, {0.2f, 0.3f, 0.8f}, {-0.2f, -0.3f, -0.8f}};
    Vector3 before[3];
    // A point moves at the centre's velocity plus spin × offset from the centre. When the centre
    // moves on a spinning body, its linear velocity has to change too, or these values would jump.
    for (int i = 0; i < 3; ++i) before[i] = rb.GetPointVelocity(o.transform().TransformPoint(points[i]));
    const Vector3 pos = rb.position();
    const Quaternion rot = rb.rotation();
    const Vector3 inertiaBefore = rb.inertiaTensor();

    rb.SetCenterOfMass({0, -0.2f, 0.5f});
    ExpectNear(rb.position(), pos, 1e-5f);
    // A quaternion and its negative are the same rotation, hence the absolute value.
    EXPECT_GT(std::fabs(Quaternion::Dot(rb.rotation(), rot)), 1 - 1e-6f);
    ExpectNear(rb.worldCenterOfMass(), o.transform().TransformPoint({0, -0.2f, 0.5f}), 1e-4f);
    for (int i = 0; i < 3; ++i) ExpectNear(rb.GetPointVelocity(o.transform().TransformPoint(points[i])), before[i], 1e-4f);
    ExpectNear(rb.angularVelocity(), {0.5f, -2, 1}, 1e-5f);
    EXPECT_NE(rb.inertiaTensor().x, inertiaBefore.x);  // about the new centre (parallel axes)

    // The automatic centre is the volume-weighted centre of the colliders.
    rb.ResetCenterOfMass();
    // The volumes are 0.384 and 0.016, so the small box weighs 0.04 of the total. The large box is
    // centred on the origin, which leaves (0, 0.02, 0.024).
    const float v1 = 0.4f * 0.6f * 1.6f, v2 = 0.2f * 0.2f * 0.4f;
    ExpectNear(rb.centerOfMass(), Vector3{0, 0.5f, 0.6f} * (v2 / (v1 + v2)), 1e-5f);
}

TEST(CenterOfMass, APlankWhoseCentreMovesPastItsLedgeTipsOver) {
    // Runs the same scene with and without the shift, so the tipping can only come from the moved
    // centre. Unshifted, the centre lies at x = -0.6, well over the ledge.
    auto run = [](bool shift) {
        PhysicsWorld w;
        SceneObject& ledge = w.Object("Ledge", {-1, -0.5f, 0});
        w.AddBox(ledge, {2, 1, 2});  // top at y = 0, edge at x = 0
        Rigidbody& plank = w.BoxBody("Plank", {-0.6f, 0.1f, 0}, {2, 0.2f, 0.5f}, 5);
        w.Step(10);
        if (shift) plank.SetCenterOfMass({0.9f, 0, 0});  // world x = 0.3, beyond the edge
        w.Step(75);
        return Quaternion::Angle(plank.transform().rotation(), Quaternion::Identity());
    };
    EXPECT_LT(run(false), 1.0f);
    EXPECT_GT(run(true), 30.0f);
}

TEST(CenterOfMass, SettingItEveryStepIsStable) {
    class Shifter : public Component {
    public:
        Rigidbody* rb = nullptr;
        int step = 0;
        void OnPhysicsStep() override {
            // The riding code does this: the same value most steps, a new one now and then.
            const float k = (step++ / 10) % 2 ? 0.3f : 0.0f;
            rb->SetCenterOfMass({0, -0.1f, k});
        }
    };
    PhysicsWorld w;
    w.Ground();
    Rigidbody& rb = w.BoxBody("Frame", {0, 0.3f, 0}, {0.4f, 0.6f, 1.6f}, 150);
    auto* shifter = rb.sceneObject().AddComponent<Shifter>();
    shifter->rb = &rb;
    w.Step(150);
    // Any push or lost velocity caused by a setter call would add up over the 150 steps and show
    // here.
    ExpectNear(rb.transform().position(), {0, 0.3f, 0}, 0.01f);
    EXPECT_LT(rb.velocity().Magnitude(), 0.01f);
    EXPECT_LT(rb.angularVelocity().Magnitude(), 0.01f);
}
