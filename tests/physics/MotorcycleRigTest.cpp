#include <gtest/gtest.h>

#include "engine/content/Content.h"
#include "tests/physics/PhysicsTestWorld.h"

using namespace physics_test;

namespace {

// The three-body rig as a template: a 150 kg frame and two 10 kg sphere wheels, each on a joint that
// leaves only the axle free. Held upright the way the riding code holds it (no roll, no yaw).
const char* kRig = R"({
  "name": "Rig", "layer": 2,
  "components": [
    {"type": "Rigidbody", "fields": {"mass": 150, "constraints": 96, "angularDrag": 0.05}},
    {"type": "BoxCollider", "fields": {"size": [0.3, 0.5, 1.4]}}],
  "children": [
    {"name": "Tyre", "components": [
      {"type": "PhysicsMaterial", "fields": {"staticFriction": 1.2, "dynamicFriction": 1.0}}]},
    {"name": "Front", "position": [0, -0.4, 0.6], "layer": 2, "components": [
      {"type": "Rigidbody", "fields": {"mass": 10, "maxAngularVelocity": 1e30, "solverIterations": 20}},
      {"type": "SphereCollider", "fields": {"radius": 0.35, "material": {"path": "Tyre", "type": "PhysicsMaterial"}}},
      {"type": "ConfigurableJoint", "fields": {
        "connectedBody": {"path": ".", "type": "Rigidbody"}, "axis": [1, 0, 0], "secondaryAxis": [0, 1, 0],
        "xMotion": 0, "yMotion": 0, "zMotion": 0, "angularXMotion": 2, "angularYMotion": 0, "angularZMotion": 0}}]},
    {"name": "Rear", "position": [0, -0.4, -0.6], "layer": 2, "components": [
      {"type": "Rigidbody", "fields": {"mass": 10, "maxAngularVelocity": 1e30, "solverIterations": 20}},
      {"type": "SphereCollider", "fields": {"radius": 0.35, "material": {"path": "Tyre", "type": "PhysicsMaterial"}}},
      {"type": "ConfigurableJoint", "fields": {
        "connectedBody": {"path": ".", "type": "Rigidbody"}, "axis": [1, 0, 0],
        "xMotion": 0, "yMotion": 0, "zMotion": 0, "angularXMotion": 2, "angularYMotion": 0, "angularZMotion": 0}}]}
  ]})";

struct RigWorld : PhysicsWorld {
    Content content;
    SceneObject* rig = nullptr;
    Rigidbody* frame = nullptr;
    Rigidbody* rear = nullptr;
    Vector3 rearLocal, frontLocal;

    RigWorld() {
        Ground();
        auto t = content.AddTemplateFromString("Rig", kRig, "Rig.json");
        EXPECT_TRUE(t.ok()) << t.error;
        rig = world.Instantiate(*t.value(), {0, 0.75f, 0}, Quaternion::Identity());
        frame = rig->GetComponent<Rigidbody>();
        rear = rig->transform().Find("Rear")->sceneObject().GetComponent<Rigidbody>();
        rearLocal = rig->transform().InverseTransformPoint(rig->transform().Find("Rear")->position());
        frontLocal = rig->transform().InverseTransformPoint(rig->transform().Find("Front")->position());
    }
    float Detachment() {
        auto& t = rig->transform();
        return std::max(Vector3::Distance(t.InverseTransformPoint(t.Find("Rear")->position()), rearLocal),
                        Vector3::Distance(t.InverseTransformPoint(t.Find("Front")->position()), frontLocal));
    }
};

}  // namespace

TEST(MotorcycleRig, TemplateDescribesBodiesCollidersMaterialsAndJoints) {
    RigWorld w;
    ASSERT_TRUE(w.frame && w.rear);
    EXPECT_EQ(w.frame->mass(), 150.0f);
    EXPECT_EQ(w.rear->mass(), 10.0f);
    EXPECT_EQ(w.frame->colliders().size(), 1u);  // the wheels' spheres belong to the wheels
    auto* joint = w.rig->transform().Find("Rear")->sceneObject().GetComponent<ConfigurableJoint>();
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(joint->connectedBody(), w.frame);
    EXPECT_EQ(joint->angularXMotion(), ConfigurableJointMotion::Free);
    auto* tyre = w.rig->transform().Find("Rear")->sceneObject().GetComponent<Collider>()->material();
    ASSERT_NE(tyre, nullptr);
    EXPECT_EQ(tyre->staticFriction, 1.2f);
}

TEST(MotorcycleRig, StandsUprightWhenHeldAndRollsForwardOnRearWheelTorque) {
    RigWorld w;
    w.Step(100);
    EXPECT_GT(Vector3::Dot(w.rig->transform().up(), {0, 1, 0}), 0.999f);
    EXPECT_LT(w.frame->velocity().Magnitude(), 0.05f);
    EXPECT_LT(w.Detachment(), 0.01f);
    EXPECT_NEAR(w.rig->transform().position().y, 0.75f, 0.02f);

    // Drive torque about the frame's right axis, as the riding code applies it.
    for (int i = 0; i < 100; ++i) {
        w.rear->AddTorque(w.rig->transform().right() * 80.0f);
        w.Step();
    }
    const Vector3 v = w.frame->velocity();
    EXPECT_GT(Vector3::Dot(v, w.rig->transform().forward()), 1.0f);
    EXPECT_GT(Vector3::Dot(w.rig->transform().up(), {0, 1, 0}), 0.995f);
    EXPECT_LT(w.Detachment(), 0.02f);
    // The wheel's own rays see the ground, not the rig: its colliders sit on the ignore-ray-casts layer.
    RaycastHit hit;
    ASSERT_TRUE(w.physics().Raycast(w.rear->transform().position(), {0, -1, 0}, hit, 2, Physics::DefaultRaycastLayers,
                                    QueryTriggerInteraction::UseGlobal));
    EXPECT_EQ(hit.collider->name(), "Ground");
}

namespace {
// What the riding code does every physics step: centre of mass, the frame's rotation rewritten with the
// roll taken out, front wheel turned to the handlebar and its axle re-aimed, drive torque on the rear
// wheel, a ground probe.
class Steering : public Component {
public:
    Rigidbody* frame = nullptr;
    Rigidbody* front = nullptr;
    Rigidbody* rear = nullptr;
    ConfigurableJoint* frontJoint = nullptr;
    float steer = 0;
    int groundHits = 0;
    void OnPhysicsStep() override {
        frame->SetCenterOfMass({0, -0.1f, 0.1f});
        const Vector3 e = frame->transform().eulerAngles();
        frame->transform().SetRotation(Quaternion::Euler(e.x, e.y, 0));
        front->transform().SetRotation(frame->transform().rotation() * Quaternion::Euler(0, steer, 0));
        frontJoint->SetAxis({1, 0, 0});
        rear->AddTorque(frame->transform().right() * 80.0f);
        RaycastHit hit;
        if (Physics::Raycast(frame->transform().position() + Vector3{0, 1, 0}, {0, -1, 0}, hit) &&
            hit.collider->name() == "Ground")
            ++groundHits;
    }
};
}  // namespace

TEST(MotorcycleRig, SteersWhenTheFrontAxleIsReaimedEveryStep) {
    RigWorld w;
    w.frame->SetConstraints(RigidbodyConstraintsNone);  // held only by the rotation writes
    auto* s = w.rig->AddComponent<Steering>();
    s->frame = w.frame;
    s->front = w.rig->transform().Find("Front")->sceneObject().GetComponent<Rigidbody>();
    s->rear = w.rear;
    s->frontJoint = w.rig->transform().Find("Front")->sceneObject().GetComponent<ConfigurableJoint>();
    s->steer = 15;
    const float yaw0 = w.rig->transform().eulerAngles().y;
    w.Step(150);
    const float turned = math::DeltaAngle(yaw0, w.rig->transform().eulerAngles().y);
    EXPECT_GT(turned, 10.0f);  // steering right turns right
    EXPECT_GT(Vector3::Dot(w.rig->transform().up(), {0, 1, 0}), 0.99f);
    EXPECT_LT(w.Detachment(), 0.03f);
    EXPECT_EQ(s->groundHits, 150);  // the probe sees the ground, never the rig
}
