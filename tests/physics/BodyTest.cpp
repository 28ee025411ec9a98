/*
 * Checks how a Rigidbody, its transform, its colliders and the physics scene keep in step with
 * each other. Tests change one side, usually through the transform or a setter, and read the other
 * side either at once or after a step. A step lasts 0.02 s, and the expected distances follow from
 * that. The last tests cover state that depends on several objects: which body a collider belongs
 * to, and the solver setting shared by the scene.
 */
#include <gtest/gtest.h>

#include "engine/core/ComponentRegistry.h"
#include "tests/physics/PhysicsTestWorld.h"

using namespace physics_test;

TEST(Bodies, MovingTheTransformMovesTheBodyAtOnceAndKeepsItsVelocity) {
    PhysicsWorld w;
    Rigidbody& rb = w.BoxBody("Box", {0, 5, 0});
    rb.SetUseGravity(false);
    rb.SetVelocity({0, 0, 5});
    w.Step();
    rb.transform().SetPositionAndRotation({10, 5, 0}, Quaternion::Euler(0, 90, 0));
    // The first step moved the body to z = 0.1 and the transform write put it back to 0, so 5 m/s
    // for 0.02 s gives 0.1 again. Without the write being taken over, z would be 0.2. The velocity
    // is in world axes, so the 90 degree turn does not redirect it.
    w.Step();
    EXPECT_NEAR(rb.transform().position().x, 10.0f, 1e-4f);
    EXPECT_NEAR(rb.transform().position().z, 0.1f, 1e-4f);
    EXPECT_NEAR(rb.velocity().z, 5.0f, 1e-4f);
    EXPECT_LT(Quaternion::Angle(rb.rotation(), Quaternion::Euler(0, 90, 0)), 0.01f);

    rb.SetPosition({-3, 5, 0});  // through the body: readable at once
    EXPECT_NEAR(rb.position().x, -3.0f, 1e-5f);
    EXPECT_NEAR(rb.worldCenterOfMass().x, -3.0f, 1e-5f);
    EXPECT_NEAR(rb.velocity().z, 5.0f, 1e-4f);
}

TEST(Bodies, AKinematicBodyFollowsItsTransformAndPushesDynamicOnes) {
    PhysicsWorld w;
    Rigidbody& pusher = w.BoxBody("Pusher", {-2, 0.5f, 0});
    pusher.SetIsKinematic(true);
    Rigidbody& ball = w.SphereBody("Ball", {0, 0.5f, 0});
    ball.SetUseGravity(false);
    // 40 moves of 0.05 m cover the 2 m from x = -2 to 0. Each move lasts one step, so the pusher
    // acts on the ball as if it travelled at 2.5 m/s.
    for (int i = 0; i < 40; ++i) {
        pusher.transform().SetPosition(pusher.transform().position() + Vector3{0.05f, 0, 0});
        w.Step();
    }
    EXPECT_NEAR(pusher.transform().position().x, 0.0f, 1e-4f);
    EXPECT_GT(ball.velocity().x, 1.0f);
    EXPECT_GT(ball.transform().position().x, 1.0f);
}

TEST(Bodies, InterpolationDrawsBetweenStepsWithoutChangingTheSimulation) {
    PhysicsWorld w;
    Rigidbody& smooth = w.BoxBody("Smooth", {0, 10, 0});
    smooth.SetInterpolation(RigidbodyInterpolation::Interpolate);
    Rigidbody& plain = w.BoxBody("Plain", {5, 10, 0});
    for (int frame = 0; frame < 7; ++frame) w.world.RunFrame(0.01);  // three steps, then half a step
    const float now = plain.transform().position().y;
    // The velocity is negative while falling, so this lies above the current height. The drawn
    // pose must fall between the two.
    const float before = now - plain.velocity().y * 0.02f;  // roughly where the last step started
    const float drawn = smooth.transform().position().y;
    EXPECT_GT(drawn, now);
    EXPECT_LT(drawn, before + 1e-3f);
    // The transform shows the drawn pose while the body reports the simulated one.
    EXPECT_NEAR(smooth.position().y, now, 1e-5f);
    w.world.RunFrame(0.01);  // the next step starts from the simulated pose, not the drawn one
    EXPECT_NEAR(smooth.position().y, plain.position().y, 1e-5f);
    EXPECT_NEAR(smooth.velocity().y, plain.velocity().y, 1e-5f);
}

// Content finds components by these names, so renaming a type or losing its field table breaks the
// lookup.
TEST(Bodies, PhysicsComponentsAreRegisteredForContent) {
    for (const char* name : {"Rigidbody", "BoxCollider", "SphereCollider", "PhysicsMaterial", "ConfigurableJoint"}) {
        SCOPED_TRACE(name);
        const ComponentType* t = ComponentRegistry::Get().Find(name);
        ASSERT_NE(t, nullptr);
        EXPECT_FALSE(t->fields()->fields.empty());
    }
    EXPECT_NE(ComponentRegistry::Get().Find("BoxCollider")->fields()->Find("isTrigger"), nullptr);
    EXPECT_NE(ComponentRegistry::Get().Find("ConfigurableJoint")->fields()->Find("slerpDrive"), nullptr);
}

TEST(Bodies, AColliderMovedToAnotherParentJoinsThatBodyOrBecomesStatic) {
    PhysicsWorld w;
    Rigidbody& a = w.BoxBody("A", {0, 5, 0});
    Rigidbody& b = w.BoxBody("B", {10, 5, 0});
    a.SetUseGravity(false);
    b.SetUseGravity(false);
    SceneObject& part = w.Object("Part", {0, 0, 0}, Quaternion::Identity(), &a.transform());
    part.transform().SetLocalPosition({0, 0, 2});
    Collider& c = w.AddSphere(part, 0.3f);
    EXPECT_EQ(c.attachedRigidbody(), &a);

    // With false the local offset is kept, so the sphere lands at (10, 5, 2). The ray comes from z
    // = 10 and meets it before B's own box.
    part.transform().SetParent(&b.transform(), false);
    w.Step();
    EXPECT_EQ(c.attachedRigidbody(), &b);
    RaycastHit hit;
    ASSERT_TRUE(w.physics().Raycast({10, 5, 10}, {0, 0, -1}, hit, 100, Physics::DefaultRaycastLayers,
                                    QueryTriggerInteraction::UseGlobal));
    EXPECT_EQ(hit.collider, &c);
    EXPECT_EQ(hit.rigidbody, &b);

    part.transform().SetParent(nullptr);
    w.Step();
    EXPECT_EQ(c.attachedRigidbody(), nullptr);
    // Only B's own box is left, so the moved collider was also taken off the body's list.
    EXPECT_EQ(b.colliders().size(), 1u);
}

// Bodies share one solver setting, the maximum of what they ask for. Lowering or removing the body
// with the highest request means the maximum has to be found again among the others.
TEST(Bodies, TheSceneSolvesWithTheLargestSolverIterationsOfItsBodies) {
    PhysicsWorld w;
    Rigidbody& a = w.BoxBody("A", {0, 5, 0});
    Rigidbody& b = w.BoxBody("B", {3, 5, 0});
    const int base = w.physics().scene().settings().solverIterations;
    b.SetSolverIterations(base + 10);
    EXPECT_EQ(w.physics().scene().settings().solverIterations, base + 10);
    // A smaller request must not replace the larger one from B.
    a.SetSolverIterations(base + 4);
    EXPECT_EQ(w.physics().scene().settings().solverIterations, base + 10);
    w.world.Destroy(b.sceneObject());
    w.Step();
    EXPECT_EQ(w.physics().scene().settings().solverIterations, base + 4) << "the one that asked for more is gone";
    const Vector3 v = a.velocity();
    a.SetSolverIterations(base);
    EXPECT_EQ(w.physics().scene().settings().solverIterations, base);
    EXPECT_EQ(a.velocity(), v) << "the body itself is untouched";
}
