/*
 * Checks how surface materials and body settings shape motion over many steps: friction, bounce,
 * fast bodies, sleep and the give of a tyre on edges. A PhysicsMaterial is handed to a Collider,
 * the world is stepped, and the outcome is read from speed, height or the event log. Where
 * settings are compared, a lambda builds a fresh world for each run, so no run affects the next.
 */
#include <gtest/gtest.h>

#include "tests/physics/PhysicsTestWorld.h"

using namespace physics_test;

namespace {
struct SlidingBox : PhysicsWorld {
    PhysicsMaterial* ice;
    Rigidbody& box;
    // The base is constructed before `box`, so its world already exists when BoxBody is called
    // here.
    SlidingBox() : box(BoxBody("Box", {0, 0.5f, 0})) {
        SceneObject& g = Ground();
        ice = g.AddComponent<PhysicsMaterial>();
        ice->staticFriction = ice->dynamicFriction = 0;
        // The smaller friction of the two surfaces counts, so the ground's 0 wins over the box's
        // 0.6 without touching the box.
        ice->frictionCombine = PhysicsMaterialCombine::Minimum;
        g.GetComponent<Collider>()->SetMaterial(ice);
        Step(5);
        box.SetVelocity({4, 0, 0});
    }
};
}  // namespace

TEST(Materials, FrictionChangesTakeEffectAtTheNextStep) {
    SlidingBox w;
    w.Step(25);
    EXPECT_NEAR(w.box.velocity().x, 4.0f, 0.01f);  // friction 0 (minimum of the two) slides on
    w.ice->dynamicFriction = 0.5f;
    w.ice->staticFriction = 0.5f;
    // Stopping from 4 m/s at 4.9 m/s² takes about 0.82 s, or 41 steps, which leaves a few to
    // spare.
    w.Step(45);
    // min(0.5, 0.6) = 0.5: decelerates by 0.5·g ≈ 4.9 m/s², stopped within a second.
    EXPECT_LT(w.box.velocity().Magnitude(), 0.05f);
}

TEST(Materials, BouncinessDecidesHowHighABallComesBack) {
    auto peak = [](float bounciness) {
        PhysicsWorld w;
        w.Ground();
        Rigidbody& ball = w.SphereBody("Ball", {0, 2.5f, 0}, 0.5f);
        auto* m = ball.sceneObject().AddComponent<PhysicsMaterial>();
        m->bounciness = bounciness;
        // The larger bounciness of the two counts, so the ball's value decides whatever the ground
        // has.
        m->bounceCombine = PhysicsMaterialCombine::Maximum;
        ball.sceneObject().GetComponent<Collider>()->SetMaterial(m);
        w.Step(35);  // falls 2 m and lands
        float top = 0;
        for (int i = 0; i < 60; ++i) {
            w.Step();
            top = std::max(top, ball.transform().position().y);
        }
        return top;
    };
    EXPECT_LT(peak(0), 0.6f);
    // Coming back at 0.9 of the landing speed reaches 0.81 of the 2 m drop: a centre near 2.1.
    // Without bounce it stays near the radius, 0.5.
    EXPECT_GT(peak(0.9f), 1.8f);
}

TEST(Materials, ContinuousDetectionStopsAFastBallTunnelling) {
    auto passes = [](CollisionDetectionMode mode) {
        PhysicsWorld w;
        SceneObject& wall = w.Object("Wall", {0, 0, 5});
        w.AddBox(wall, {4, 4, 0.1f});
        Rigidbody& ball = w.SphereBody("Ball", {0, 0, 0}, 0.1f);
        ball.SetUseGravity(false);
        ball.SetCollisionDetectionMode(mode);
        ball.SetVelocity({0, 0, 150});  // 3 m per step, 30 times the wall's thickness
        // The ball goes from z = 3 to z = 6 in the second step, so at no step's end does it
        // overlap the wall at 5. Checking positions alone misses it.
        w.Step(5);
        return ball.transform().position().z > 5.0f;
    };
    EXPECT_TRUE(passes(CollisionDetectionMode::Discrete));
    EXPECT_FALSE(passes(CollisionDetectionMode::Continuous));
}

TEST(Materials, RestingBodiesFallAsleepKeepTheirContactAndWakeWhenPushed) {
    PhysicsWorld w;
    w.Ground();
    Rigidbody& box = w.BoxBody("Box", {0, 0.5f, 0});
    auto* log = box.sceneObject().AddComponent<EventLog>();
    w.Step(150);
    EXPECT_TRUE(box.IsSleeping());
    EXPECT_EQ(log->Count("begin"), 1);
    EXPECT_EQ(log->Count("stay"), 149);  // asleep or awake, the contact stays
    // VelocityChange ignores mass: 5 m/s moves the box about 0.1 m in one step, less a little
    // friction.
    box.AddForce({0, 0, 5}, ForceMode::VelocityChange);
    EXPECT_FALSE(box.IsSleeping());
    w.Step();
    EXPECT_GT(box.transform().position().z, 0.05f);
    box.Sleep();
    EXPECT_TRUE(box.IsSleeping());
    box.WakeUp();
    EXPECT_FALSE(box.IsSleeping());
}

TEST(Materials, ATyreGivesOnABoxsEdgeAndStaysRigidOnItsFaces) {
    // A 20 kg wheel-sized ball resting on the ground, then sliding at 10 m/s into a 12 cm step, rigid and with a
    // tyre's give on edges (N/m); a stiffness that is no number stays rigid.
    struct Result { float sink, jolt; };
    auto ride = [](float stiffness) {
        PhysicsWorld w;
        w.Ground(200);
        SceneObject& step = w.Object("Step", {0, 0.06f, 20});
        w.AddBox(step, {10, 0.12f, 10});
        Rigidbody& ball = w.SphereBody("Ball", {0, 0.3f, 0}, 0.3f, 20);
        auto* tyre = ball.sceneObject().AddComponent<PhysicsMaterial>();
        tyre->edgeStiffness = stiffness;
        tyre->edgeDamping = 1000;
        tyre->staticFriction = tyre->dynamicFriction = 0;  // it slides to the step without slowing
        tyre->frictionCombine = PhysicsMaterialCombine::Minimum;
        ball.sceneObject().GetComponent<Collider>()->SetMaterial(tyre);
        w.Step(100);
        // How far the ball rests below its radius, which is how much the flat ground gave way.
        Result r{0.3f - ball.transform().position().y, 0};
        // After 100 steps at rest the ball may be asleep.
        ball.WakeUp();
        ball.SetVelocity({0, 0, 10});
        Vector3 last = ball.velocity();
        for (int i = 0; i < 100; ++i) {
            w.Step();
            // The largest change of velocity within one step. A rigid hit puts the whole turn into
            // one step; a soft one spreads it out.
            r.jolt = std::max(r.jolt, (ball.velocity() - last).Magnitude());
            last = ball.velocity();
        }
        return r;
    };
    // 0 means rigid, so the NaN run has to match it exactly instead of spreading NaN into the
    // motion.
    const Result rigid = ride(0), soft = ride(20000), nan = ride(std::nanf(""));
    EXPECT_LT(soft.sink, 0.0005f) << "the ground's face is rigid";
    EXPECT_GT(rigid.jolt, 5.0f) << "rigid, the edge turns the ball upwards within one step";
    EXPECT_LT(soft.jolt, 0.75f * rigid.jolt) << "the tyre takes the edge over several steps";
    EXPECT_FLOAT_EQ(nan.jolt, rigid.jolt);
}
