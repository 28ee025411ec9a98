// The Bullet side alone: objects, a step, touching pairs and an analytic ray cast.
#include <gtest/gtest.h>

#include "engine/physics/PhysicsScene.h"

using namespace engine;

namespace {
// Builds a one-shape object at a position, puts it into the scene and hands its ownership to keep.
// A body wraps its shape in a compound and gets mass 1 with matching inertia; a static object uses
// the shape directly. The returned reference stays valid when keep grows, because the objects live
// on the heap.
PhysicsObject& Add(PhysicsScene& scene, std::vector<std::unique_ptr<PhysicsObject>>& keep, PhysicsObject::Kind kind,
                   std::unique_ptr<btConvexInternalShape> shape, uint32_t id, btVector3 at) {
    auto o = std::make_unique<PhysicsObject>();
    o->kind = kind;
    auto s = std::make_unique<PhysicsShape>();
    s->id = id;
    s->shape = std::move(shape);
    if (kind == PhysicsObject::Kind::Body) {
        o->compound = std::make_unique<btCompoundShape>(false, 1);
        o->compound->addChildShape(btTransform::getIdentity(), s->shape.get());
        btVector3 inertia;
        o->compound->calculateLocalInertia(1, inertia);
        o->object = std::make_unique<btRigidBody>(1.0f, nullptr, o->compound.get(), inertia);
    } else {
        o->object = std::make_unique<btCollisionObject>();
        o->object->setCollisionShape(s->shape.get());
        o->object->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
    }
    // The body has no motion state, so its start position is written to the object itself, before
    // the scene takes it in.
    o->object->setWorldTransform(btTransform(btQuaternion::getIdentity(), at));
    o->shapes.push_back(std::move(s));
    scene.Add(*o);
    keep.push_back(std::move(o));
    return *keep.back();
}
}  // namespace

TEST(PhysicsScene, ABallOnABoxTouchesItAndARayFindsTheBoxFaceExactly) {
    PhysicsScene scene;
    std::vector<std::unique_ptr<PhysicsObject>> keep;
    Add(scene, keep, PhysicsObject::Kind::Static, std::make_unique<btBoxShape>(btVector3(5, 0.5f, 5)), 1, {0, -0.5f, 0});
    PhysicsObject& ball = Add(scene, keep, PhysicsObject::Kind::Body, std::make_unique<btSphereShape>(0.5f), 2, {0, 0.5f, 0});
    for (int i = 0; i < 30; ++i) scene.Step(0.02f);
    std::vector<ShapeContact> contacts;
    scene.CollectContacts(contacts);
    ASSERT_EQ(scene.contactCount(), 1u);
    EXPECT_EQ(contacts[0].a->id, 1u);
    EXPECT_EQ(contacts[0].b->id, 2u);
    EXPECT_LT(contacts[0].points[0].normal.y(), -0.99f);  // pushes the lower id (the box) down, away from the ball
    EXPECT_NEAR(ball.body()->getCenterOfMassPosition().y(), 0.5f, 0.01f);

    ShapeHit hit;
    // The ray goes down at x = z = 2, clear of the ball of radius 0.5, and meets the box top at y
    // = 0 after exactly 10.
    ASSERT_TRUE(scene.RaycastClosest({2, 10, 2}, {0, -1, 0}, 1e30f, nullptr, hit));
    EXPECT_EQ(hit.shape->id, 1u);
    EXPECT_FLOAT_EQ(hit.distance, 10.0f);
    scene.SetIgnored(1, 2, true);
    // Asked with the ids the other way round, since the order of a pair must not matter.
    EXPECT_TRUE(scene.IsIgnored(2, 1));
    // keep is destroyed before scene, being declared after it, so the objects have to leave the
    // scene first.
    for (auto& o : keep) scene.Remove(*o);
}
