/*
 * Casts rays at boxes and spheres placed so that each distance can be read off their positions.
 * RayScene puts two unit boxes in line along z and runs one frame, after which the tests query
 * through the PhysicsSystem or, from inside a component, through the static Physics functions.
 * Objects added or changed later are queried without another step, so the tests also show that
 * queries follow such changes at once.
 */
#include <gtest/gtest.h>

#include "tests/physics/PhysicsTestWorld.h"

using namespace physics_test;

namespace {
// The boxes are 1 wide, so a ray from the origin along z meets Near at 4.5 and Far at 9.5.
struct RayScene : PhysicsWorld {
    SceneObject& near;
    SceneObject& far;
    RayScene() : near(Object("Near", {0, 0, 5})), far(Object("Far", {0, 0, 10})) {
        AddBox(near);
        AddBox(far);
        world.RunFrames(1, 0.02);  // queries run inside a World's frame; World::Current() is this one
    }
};
}  // namespace

TEST(Raycast, HitsTheNearestColliderWithDistancePointAndNormal) {
    RayScene s;
    RaycastHit hit;
    ASSERT_TRUE(s.physics().Raycast({0, 0, 0}, {0, 0, 1}, hit, physics_defaults::kInfinity,
                                    Physics::DefaultRaycastLayers, QueryTriggerInteraction::UseGlobal));
    EXPECT_EQ(hit.collider->name(), "Near");
    EXPECT_NEAR(hit.distance, 4.5f, 1e-5f);
    EXPECT_NEAR(hit.point.z, 4.5f, 1e-5f);
    EXPECT_NEAR(hit.normal.z, -1.0f, 1e-5f);
    EXPECT_EQ(hit.rigidbody, nullptr);
    EXPECT_EQ(hit.transform, &s.near.transform());

    // A sphere on a body: the body is reported, the distance is exact.
    Rigidbody& ball = s.SphereBody("Ball", {3, 0, 2}, 0.5f);
    ball.SetUseGravity(false);
    ASSERT_TRUE(s.physics().Raycast({3, 10, 2}, {0, -1, 0}, hit, 100, Physics::DefaultRaycastLayers,
                                    QueryTriggerInteraction::UseGlobal));
    EXPECT_EQ(hit.rigidbody, &ball);
    // From y = 10 down to the top of the ball at 0.5. The ball stands at x = 3, which also keeps
    // it out of the ray along z below.
    EXPECT_NEAR(hit.distance, 9.5f, 1e-4f);
    EXPECT_NEAR(hit.normal.y, 1.0f, 1e-4f);

    const auto all = s.physics().RaycastAll({0, 0, 0}, {0, 0, 1}, 100, Physics::DefaultRaycastLayers,
                                            QueryTriggerInteraction::UseGlobal);
    // Both boxes are reported, ordered from near to far.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].collider->name(), "Near");
    EXPECT_EQ(all[1].collider->name(), "Far");
}

TEST(Raycast, LengthLayersTriggersAndMisses) {
    RayScene s;
    const Vector3 o{0, 0, 0}, fwd{0, 0, 1};
    // Casts along z from the origin and names the closest hit, so that each case differs just in
    // length, layer mask or trigger rule.
    auto first = [&](float len, unsigned mask, QueryTriggerInteraction q) -> std::string {
        RaycastHit hit;
        return s.physics().Raycast(o, fwd, hit, len, mask, q) ? hit.collider->name() : "none";
    };
    const auto global = QueryTriggerInteraction::UseGlobal;
    EXPECT_EQ(first(4.0f, Physics::DefaultRaycastLayers, global), "none");  // too short
    EXPECT_EQ(first(4.6f, Physics::DefaultRaycastLayers, global), "Near");

    s.near.layer = Physics::IgnoreRaycastLayer;
    EXPECT_EQ(first(100, Physics::DefaultRaycastLayers, global), "Far");
    EXPECT_EQ(first(100, Physics::AllLayers, global), "Near");
    // Puts Near back on a layer that the default mask includes, as the trigger cases below expect
    // to find it again.
    s.near.layer = 0;

    SceneObject& zone = s.Object("Zone", {0, 0, 2});
    s.AddBox(zone).SetIsTrigger(true);
    EXPECT_EQ(first(100, Physics::DefaultRaycastLayers, global), "Zone");  // triggers are hit by default
    EXPECT_EQ(first(100, Physics::DefaultRaycastLayers, QueryTriggerInteraction::Ignore), "Near");
    // This switch decides what UseGlobal means. A query that asks for Collide explicitly still
    // hits the trigger.
    s.physics().SetQueriesHitTriggers(false);
    EXPECT_EQ(first(100, Physics::DefaultRaycastLayers, global), "Near");
    EXPECT_EQ(first(100, Physics::DefaultRaycastLayers, QueryTriggerInteraction::Collide), "Zone");

    // Infinite length reaches anything; nothing in the way is a miss, and so is an origin inside a collider.
    SceneObject& distant = s.Object("Distant", {0, 5000, 0});
    s.AddBox(distant, {10, 1, 10});
    RaycastHit hit;
    EXPECT_TRUE(s.physics().Raycast(o, {0, 1, 0}, hit, physics_defaults::kInfinity, Physics::DefaultRaycastLayers, global));
    // The box is 1 high and centred at 5000. The tolerance is wider here because floats near 5000
    // lie about 0.0005 apart.
    EXPECT_NEAR(hit.distance, 4999.5f, 0.01f);
    EXPECT_FALSE(s.physics().Raycast(o, {0, -1, 0}, hit, physics_defaults::kInfinity, Physics::DefaultRaycastLayers, global));
    // The ray starts in the middle of Near and runs from z = 5 to 2. It also crosses Zone, which
    // ends at 2.5, so the miss relies on triggers still being switched off above.
    EXPECT_FALSE(s.physics().Raycast({0, 0, 5}, {0, 0, -1}, hit, 3, Physics::DefaultRaycastLayers, global));
    // A zero direction counts as a miss.
    EXPECT_FALSE(s.physics().Raycast(o, {0, 0, 0}, hit, 100, Physics::DefaultRaycastLayers, global));
}

TEST(Raycast, ThePlatformFacadeUsesTheCurrentWorld) {
    RayScene s;
    class Probe : public Component {
    public:
        bool hit = false;
        float distance = 0;
        // Casts without naming a world: during a physics step the static call has to find the one
        // being stepped. From z = 1 the face at 4.5 is 3.5 away.
        void OnPhysicsStep() override {
            RaycastHit h;
            hit = Physics::Raycast(transform().position(), {0, 0, 1}, h);
            distance = h.distance;
        }
    };
    auto* probe = s.Object("Probe", {0, 0, 1}).AddComponent<Probe>();
    s.Step();
    EXPECT_TRUE(probe->hit);
    EXPECT_NEAR(probe->distance, 3.5f, 1e-5f);
}
