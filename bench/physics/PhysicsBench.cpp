// Cost of a physics step through our layer against the same bodies built directly in Bullet, and the share
// of a step that contact event dispatch takes. Prints "BENCH <name> <value> <unit>" lines.
//   bench_physics [--list] [--filter PREFIX]
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/World.h"
#include "engine/physics/Collider.h"
#include "engine/physics/ConfigurableJoint.h"
#include "engine/physics/PhysicsSystem.h"
#include "engine/physics/Rigidbody.h"

using namespace engine;
using Clock = std::chrono::steady_clock;

namespace {

// Both sides step by this same amount, 50 steps to a simulated second, so their costs can be
// compared.
constexpr float kDt = 0.02f;
constexpr float kTorque = 60.0f;
constexpr float kMaxWheelRate = 15.0f;  // rad/s: the rigs cruise at about 5 m/s and stay on the ground

bool failed = false;     // a figure's scene went wrong; the run fails
volatile int sink = 0;   // keeps the timed ray loops from being optimised away

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Takes a copy, so the caller's samples keep their order. The list must not be empty; with an even
// count the upper of the two middle values is returned.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The rig: a 150 kg frame (0.3 × 0.5 × 1.4 m box) and two 10 kg sphere wheels (r 0.35 m), each on a joint
// free only about the axle, held upright (no roll, no yaw); the rear wheel is driven up to cruising speed.
struct LayerRigs {
    World world;
    std::vector<Rigidbody*> rear;
    // Options() is static, so it can be called here before the object is complete; the other
    // benches use it for their worlds too.
    explicit LayerRigs(int count) : world(Options()) {
        SceneObject& ground = world.CreateObject("Ground");
        // A box 1 m high centred at -0.5 puts the ground's surface at y = 0.
        ground.transform().SetPosition({0, -0.5f, 0});
        ground.AddComponent<BoxCollider>()->SetSize({4000, 1, 4000});
        for (int i = 0; i < count; ++i) {
            SceneObject& frame = world.CreateObject("Frame");
            // Ten rigs to a row, 3 m apart, with rows 5 m apart: number 23 stands at x = 9, z =
            // 10. The wheels hang 0.4 m lower, at 0.35 m, which is their radius, so they start
            // just touching the ground.
            frame.transform().SetPosition({float(i % 10) * 3.0f, 0.75f, float(i / 10) * 5.0f});
            frame.AddComponent<BoxCollider>()->SetSize({0.3f, 0.5f, 1.4f});
            auto* rb = frame.AddComponent<Rigidbody>();
            rb->SetMass(150);
            // Leaves only pitch about x free, as the angular factor (1, 0, 0) does in BulletRigs.
            rb->SetConstraints(FreezeRotationY | FreezeRotationZ);
            for (float z : {0.6f, -0.6f}) {
                SceneObject& wheel = world.CreateObject(z > 0 ? "Front" : "Rear", &frame.transform());
                wheel.transform().SetLocalPosition({0, -0.4f, z});
                wheel.AddComponent<SphereCollider>()->SetRadius(0.35f);
                auto* wb = wheel.AddComponent<Rigidbody>();
                wb->SetMass(10);
                // High enough that the layer's limit on spin never comes into play; the Bullet
                // rigs set no such limit.
                wb->SetMaxAngularVelocity(1e30f);
                auto* j = wheel.AddComponent<ConfigurableJoint>();
                j->SetConnectedBody(rb);
                // Holds the wheel's centre to the frame. Of the rotations only Y and Z are locked
                // below; X is left alone because it is the axle.
                j->SetXMotion(ConfigurableJointMotion::Locked);
                j->SetYMotion(ConfigurableJointMotion::Locked);
                j->SetZMotion(ConfigurableJointMotion::Locked);
                j->SetAngularYMotion(ConfigurableJointMotion::Locked);
                j->SetAngularZMotion(ConfigurableJointMotion::Locked);
                if (z < 0) rear.push_back(wb);
            }
        }
    }
    static WorldOptions Options() {
        WorldOptions o;
        o.logEcho = false;
        o.seed = 1;
        return o;
    }
    // Drives the rear wheels while they turn slower than the limit: 15 rad/s × 0.35 m is 5.25 m/s.
    // Dispatching events is part of the step, so its cost counts in the layer's time.
    void Step() {
        PhysicsSystem& p = PhysicsSystem::Of(world);
        for (Rigidbody* r : rear)
            if (r->angularVelocity().x < kMaxWheelRate) r->AddTorque({kTorque, 0, 0});
        p.Simulate(kDt);
        p.DispatchEvents();
    }
};

struct BulletRigs {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    btBoxShape groundShape;
    btBoxShape frameShape{btVector3(0.15f, 0.25f, 0.7f)};
    btSphereShape wheelShape{0.35f};
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btGeneric6DofSpring2Constraint>> joints;
    std::vector<btRigidBody*> rear;

    btRigidBody* Body(float mass, btCollisionShape* shape, btVector3 at) {
        btVector3 inertia(0, 0, 0);
        if (mass > 0) shape->calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
        info.m_startWorldTransform.setOrigin(at);
        bodies.push_back(std::make_unique<btRigidBody>(info));
        world.addRigidBody(bodies.back().get());
        return bodies.back().get();
    }
    /// count rigs on a ground box of 2 × groundHalf metres square
    explicit BulletRigs(int count, float groundHalf = 2000) : groundShape(btVector3(groundHalf, 0.5f, groundHalf)) {
        world.setGravity(btVector3(0, -9.81f, 0));
        Body(0, &groundShape, {0, -0.5f, 0});
        for (int i = 0; i < count; ++i) {
            const btVector3 at(float(i % 10) * 3.0f, 0.75f, float(i / 10) * 5.0f);
            btRigidBody* frame = Body(150, &frameShape, at);
            frame->setAngularFactor(btVector3(1, 0, 0));
            frame->setDamping(0, 0.05f);
            for (float z : {0.6f, -0.6f}) {
                btRigidBody* wheel = Body(10, &wheelShape, at + btVector3(0, -0.4f, z));
                wheel->setDamping(0, 0.05f);
                btTransform inWheel = btTransform::getIdentity();
                btTransform inFrame(btQuaternion::getIdentity(), btVector3(0, -0.4f, z));
                joints.push_back(std::make_unique<btGeneric6DofSpring2Constraint>(*frame, *wheel, inFrame, inWheel, RO_XYZ));
                auto* j = joints.back().get();
                j->setLinearLowerLimit(btVector3(0, 0, 0));
                j->setLinearUpperLimit(btVector3(0, 0, 0));
                j->setAngularLowerLimit(btVector3(1, 0, 0));
                j->setAngularUpperLimit(btVector3(-1, 0, 0));
                world.addConstraint(j, true);
                if (z < 0) rear.push_back(wheel);
            }
        }
    }
    void Step() {
        for (btRigidBody* r : rear) {
            if (r->getAngularVelocity().x() < kMaxWheelRate) r->applyTorque(btVector3(kTorque, 0, 0));
            r->activate();
        }
        world.stepSimulation(kDt, 0, kDt);
    }
};

// Mean seconds per step for any type with a Step() method. Reading the clock once around the whole
// loop keeps its own cost out of the result.
template <class Rigs>
double TimePerStep(Rigs& rigs, int steps) {
    const auto a = Clock::now();
    for (int i = 0; i < steps; ++i) rigs.Step();
    return Seconds(a, Clock::now()) / steps;
}

void LayerVsBullet(int count) {
    LayerRigs layer(count);
    BulletRigs bullet(count);
    for (int i = 0; i < 25; ++i) {  // settle on the ground
        layer.Step();
        bullet.Step();
    }
    // At about 5 m/s the rigs cover 0.1 m a step: the rounds together stay well inside the 2 km to the ground's edge.
    const int steps = count >= 100 ? 40 : count >= 16 ? 200 : 1000;
    std::vector<double> ours, theirs, ratios;
    for (int round = 0; round < 9; ++round) {  // interleaved, so both see the same machine load
        ours.push_back(TimePerStep(layer, steps));
        theirs.push_back(TimePerStep(bullet, steps));
        ratios.push_back(ours.back() / theirs.back());
    }
    const double o = Median(ours), t = Median(theirs);
    // Both sides must still be riding on the ground, or the figure compares falling bodies.
    const Vector3 ourFrame = layer.rear[0]->transform().parent()->position();
    const btVector3 theirFrame = bullet.bodies[1]->getWorldTransform().getOrigin();
    if (ourFrame.y < 0.2f || ourFrame.y > 2 || std::fabs(ourFrame.z) > 1900 || theirFrame.y() < 0.2f ||
        theirFrame.y() > 2 || std::fabs(theirFrame.z()) > 1900) {
        std::fprintf(stderr, "physics.layer_vs_bullet.%d: a rig left the ground (ours at y %.2f z %.1f, Bullet's at "
                             "y %.2f z %.1f)\n", count, ourFrame.y, ourFrame.z, theirFrame.y(), theirFrame.z());
        failed = true;
    }
    std::printf("BENCH physics.layer_vs_bullet.%d %.3f x\n", count, Median(ratios));
    std::printf("BENCH physics.layer_step_us.%d %.1f us\n", count, o * 1e6);
    std::printf("BENCH physics.bullet_step_us.%d %.1f us\n", count, t * 1e6);
}

// Counts stays like the wheel-contact guard does.
class StayCounter : public Component {
public:
    int stays = 0;
    // Does next to nothing, so the time measured in EventsShare is that of the dispatch and not of
    // the handler.
    void OnContactStay(const Contact&) override { ++stays; }
};

void EventsShare() {
    World world(LayerRigs::Options());
    SceneObject& ground = world.CreateObject("Ground");
    ground.transform().SetPosition({0, -0.5f, 0});
    ground.AddComponent<BoxCollider>()->SetSize({200, 1, 200});
    std::vector<Rigidbody*> wheels;
    for (int i = 0; i < 100; ++i) {
        SceneObject& wheel = world.CreateObject("Wheel");
        // At the height of the radius each wheel rests on the ground, and 2 m of spacing keeps the
        // wheels from touching each other.
        wheel.transform().SetPosition({float(i % 10) * 2.0f, 0.35f, float(i / 10) * 2.0f});
        wheel.AddComponent<SphereCollider>()->SetRadius(0.35f);
        auto* rb = wheel.AddComponent<Rigidbody>();
        rb->SetMass(10);
        wheel.AddComponent<StayCounter>();
        wheels.push_back(rb);
    }
    PhysicsSystem& p = PhysicsSystem::Of(world);
    for (int i = 0; i < 20; ++i) {
        p.Simulate(kDt);
        p.DispatchEvents();
    }
    // Wheels under a vehicle never sleep; keep these awake too so the step is the one the game pays.
    std::vector<double> shares;
    for (int round = 0; round < 7; ++round) {
        double step = 0, events = 0;
        for (int i = 0; i < 200; ++i) {
            // Done before the clock is read, so waking is not counted.
            for (Rigidbody* w : wheels) w->WakeUp();
            const auto a = Clock::now();
            p.Simulate(kDt);
            const auto b = Clock::now();
            p.DispatchEvents();
            const auto c = Clock::now();
            step += Seconds(a, b);
            events += Seconds(b, c);
        }
        // Dispatch time relative to Simulate alone, not to the sum of both: 0.02 ms against 0.4 ms
        // gives 0.05.
        shares.push_back(events / step);
    }
    std::printf("BENCH physics.events_share_100 %.3f x\n", Median(shares));
}

// 1,300 static boxes held 1 m above a ground; short wheel probes (0.6 m) and long ground probes (100 m), closest hit,
// through our query against Bullet's own closest-hit ray test (its exact convex cast) on the same scene; both must
// answer every ray alike.
void RaycastVsBullet() {
    World world(LayerRigs::Options());
    // A 500 m ground covers every ray; a box kilometres wide makes Bullet's own ray test miss or misplace most
    // hits near its face, so the two sides would not be doing the same work.
    BulletRigs bullet(0, 250);
    std::vector<std::unique_ptr<btCollisionObject>> boxes;
    btBoxShape boxShape(btVector3(1, 1, 1));
    boxShape.setMargin(0);  // Bullet's default margin rounds the box's edges for its ray test; ours has none
    SceneObject& ground = world.CreateObject("Ground");
    ground.transform().SetPosition({0, -0.5f, 0});
    ground.AddComponent<BoxCollider>()->SetSize({500, 1, 500});
    for (int i = 0; i < 1300; ++i) {
        // Boxes stand on 1 m posts (not built): no short probe starts inside one, where the two answer differently.
        const Vector3 at{float(i % 36) * 11.0f - 200, 2.0f, float(i / 36) * 11.0f - 200};
        SceneObject& o = world.CreateObject("Box");
        o.transform().SetPosition(at);
        o.AddComponent<BoxCollider>()->SetSize({2, 2, 2});
        boxes.push_back(std::make_unique<btCollisionObject>());
        boxes.back()->setCollisionShape(&boxShape);
        boxes.back()->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(at.x, at.y, at.z)));
        bullet.world.addCollisionObject(boxes.back().get());
    }
    PhysicsSystem& p = PhysicsSystem::Of(world);
    p.Simulate(kDt);
    bullet.world.stepSimulation(kDt, 0, kDt);
    const int rays = 20000;
    for (float length : {0.6f, 100.0f}) {
        // Both sides answer every ray alike (hit or miss, and where), or the figure compares different work.
        int disagree = 0, hits = 0;
        for (int i = 0; i < rays; ++i) {
            RaycastHit hit;
            const Vector3 o{float(i % 200) * 2.0f - 200, length * 0.5f + 0.1f, float(i / 200) * 4.0f - 200};
            const bool ourHit = p.Raycast(o, {0, -1, 0}, hit, length, Physics::DefaultRaycastLayers,
                                          QueryTriggerInteraction::UseGlobal);
            const btVector3 bo(o.x, o.y, o.z);
            btCollisionWorld::ClosestRayResultCallback cb(bo, bo - btVector3(0, length, 0));
            cb.m_flags = btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
            bullet.world.rayTest(bo, bo - btVector3(0, length, 0), cb);
            hits += ourHit;
            if (ourHit != cb.hasHit() || (ourHit && std::fabs(hit.point.y - cb.m_hitPointWorld.y()) > 1e-3f)) ++disagree;
        }
        const char* name = length < 1 ? "short" : "long";
        if (disagree > 0 || hits == 0) {
            std::fprintf(stderr, "physics.raycast_vs_bullet.%s: %d of %d rays answered differently (%d hits here)\n",
                         name, disagree, rays, hits);
            failed = true;
        }
        std::vector<double> ratios, ours;
        for (int round = 0; round < 7; ++round) {
            auto a = Clock::now();
            for (int i = 0; i < rays; ++i) {
                RaycastHit hit;
                const Vector3 o{float(i % 200) * 2.0f - 200, length * 0.5f + 0.1f, float(i / 200) * 4.0f - 200};
                if (p.Raycast(o, {0, -1, 0}, hit, length, Physics::DefaultRaycastLayers, QueryTriggerInteraction::UseGlobal))
                    sink = sink + 1;
            }
            auto b = Clock::now();
            int bulletHits = 0;
            for (int i = 0; i < rays; ++i) {
                const btVector3 o(float(i % 200) * 2.0f - 200, length * 0.5f + 0.1f, float(i / 200) * 4.0f - 200);
                btCollisionWorld::ClosestRayResultCallback cb(o, o - btVector3(0, length, 0));
                cb.m_flags = btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
                bullet.world.rayTest(o, o - btVector3(0, length, 0), cb);
                bulletHits += cb.hasHit();
            }
            sink = sink + bulletHits;
            auto c = Clock::now();
            ours.push_back(Seconds(a, b) / rays);
            ratios.push_back(Seconds(a, b) / Seconds(b, c));
        }
        std::printf("BENCH physics.raycast_vs_bullet.%s %.3f x\n", name, Median(ratios));
        std::printf("BENCH physics.raycast_us.%s %.3f us\n", name, Median(ours) * 1e6);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* names[] = {"physics.layer_vs_bullet.1", "physics.layer_vs_bullet.16", "physics.layer_vs_bullet.100",
                           "physics.events_share_100", "physics.raycast_vs_bullet"};
    std::string filter;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--list")) {
            for (const char* n : names) std::printf("%s\n", n);
            return 0;
        }
        if (!std::strcmp(argv[i], "--filter") && i + 1 < argc) filter = argv[++i];
    }
    auto wanted = [&](const char* name) { return filter.empty() || std::string(name).rfind(filter, 0) == 0; };
    if (wanted(names[0])) LayerVsBullet(1);
    if (wanted(names[1])) LayerVsBullet(16);
    if (wanted(names[2])) LayerVsBullet(100);
    if (wanted(names[3])) EventsShare();
    if (wanted(names[4])) RaycastVsBullet();
    return failed ? 1 : 0;
}
