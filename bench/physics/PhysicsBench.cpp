// Cost of a physics step through our layer against the same bodies built directly in Bullet, and the share
// of a step that contact event dispatch takes. Prints "BENCH <name> <value> <unit>" lines.
//   bench_physics [--list] [--filter PREFIX]
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <chrono>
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

// The same rigs built on Bullet alone. A mass, size, position or joint changed in LayerRigs must
// be changed here as well, or the ratio compares different scenes.
struct BulletRigs {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    // Takes the addresses of the four members above, which therefore have to be declared before
    // it.
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    // Bullet boxes take half extents, so these are the 4000 × 1 × 4000 ground and the 0.3 × 0.5 ×
    // 1.4 frame of LayerRigs.
    btBoxShape groundShape{btVector3(2000, 0.5f, 2000)};
    btBoxShape frameShape{btVector3(0.15f, 0.25f, 0.7f)};
    btSphereShape wheelShape{0.35f};
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btGeneric6DofSpring2Constraint>> joints;
    std::vector<btRigidBody*> rear;

    // Creates a body, keeps ownership in bodies and adds it to the world. Mass 0 makes it static,
    // and its inertia stays zero. The returned pointer survives growth of the vector, since only
    // the unique_ptrs move.
    btRigidBody* Body(float mass, btCollisionShape* shape, btVector3 at) {
        btVector3 inertia(0, 0, 0);
        if (mass > 0) shape->calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
        info.m_startWorldTransform.setOrigin(at);
        bodies.push_back(std::make_unique<btRigidBody>(info));
        world.addRigidBody(bodies.back().get());
        return bodies.back().get();
    }
    // A count of 0 gives a world with only the ground, which RaycastVsBullet uses.
    explicit BulletRigs(int count) {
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
                // The wheel's start position seen from the frame. With the identity in the wheel's
                // own space, both anchors coincide at the start and the joint has nothing to
                // correct.
                btTransform inFrame(btQuaternion::getIdentity(), btVector3(0, -0.4f, z));
                joints.push_back(std::make_unique<btGeneric6DofSpring2Constraint>(*frame, *wheel, inFrame, inWheel, RO_XYZ));
                auto* j = joints.back().get();
                // Equal lower and upper limits lock an axis, here all three translations.
                j->setLinearLowerLimit(btVector3(0, 0, 0));
                j->setLinearUpperLimit(btVector3(0, 0, 0));
                // A lower limit above the upper one frees an axis in this constraint: x, with 1
                // and -1, turns freely, while y and z, with 0 and 0, are locked.
                j->setAngularLowerLimit(btVector3(1, 0, 0));
                j->setAngularUpperLimit(btVector3(-1, 0, 0));
                // The true turns off collision between the two linked bodies; wheel and frame
                // overlap, so they would otherwise push each other apart.
                world.addConstraint(j, true);
                if (z < 0) rear.push_back(wheel);
            }
        }
    }
    void Step() {
        for (btRigidBody* r : rear) {
            if (r->getAngularVelocity().x() < kMaxWheelRate) r->applyTorque(btVector3(kTorque, 0, 0));
            // Keeps the wheel from being put to sleep, also on steps when it gets no torque.
            r->activate();
        }
        // With 0 substeps Bullet takes exactly one step of the given length instead of dividing
        // time into fixed steps.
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
    // Fewer steps for bigger scenes, so a round does similar work: 1 × 3000, 16 × 200 = 3200 or
    // 100 × 40 = 4000 rig steps.
    const int steps = count >= 100 ? 40 : count >= 16 ? 200 : 3000;
    std::vector<double> ours, theirs, ratios;
    for (int round = 0; round < 9; ++round) {  // interleaved, so both see the same machine load
        ours.push_back(TimePerStep(layer, steps));
        theirs.push_back(TimePerStep(bullet, steps));
        ratios.push_back(ours.back() / theirs.back());
    }
    const double o = Median(ours), t = Median(theirs);
    // The median of the per-round ratios, not the ratio of the two medians, so it can differ
    // slightly from dividing the next two figures.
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

// 1,300 static boxes on a ground; short wheel probes (0.6 m) and long ground probes (100 m), closest hit,
// through our query against Bullet's own closest-hit ray test on the same scene.
void RaycastVsBullet() {
    World world(LayerRigs::Options());
    BulletRigs bullet(0);
    std::vector<std::unique_ptr<btCollisionObject>> boxes;
    btBoxShape boxShape(btVector3(1, 1, 1));
    SceneObject& ground = world.CreateObject("Ground");
    ground.transform().SetPosition({0, -0.5f, 0});
    ground.AddComponent<BoxCollider>()->SetSize({4000, 1, 4000});
    for (int i = 0; i < 1300; ++i) {
        // 36 boxes to a row, 11 m apart, from -200 on both axes; the last, number 1299, is at x =
        // -167, z = 196. A centre at 1 m stands the 2 m box on the ground.
        const Vector3 at{float(i % 36) * 11.0f - 200, 1.0f, float(i / 36) * 11.0f - 200};
        SceneObject& o = world.CreateObject("Box");
        o.transform().SetPosition(at);
        o.AddComponent<BoxCollider>()->SetSize({2, 2, 2});
        boxes.push_back(std::make_unique<btCollisionObject>());
        boxes.back()->setCollisionShape(&boxShape);
        boxes.back()->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(at.x, at.y, at.z)));
        bullet.world.addCollisionObject(boxes.back().get());
    }
    // One step in each world before any ray, so neither side's first timed query follows directly
    // on building the scene.
    PhysicsSystem& p = PhysicsSystem::Of(world);
    p.Simulate(kDt);
    bullet.world.stepSimulation(kDt, 0, kDt);
    const int rays = 20000;
    for (float length : {0.6f, 100.0f}) {
        std::vector<double> ratios, ours;
        int hits = 0;
        for (int round = 0; round < 7; ++round) {
            auto a = Clock::now();
            for (int i = 0; i < rays; ++i) {
                RaycastHit hit;
                // The start height makes both lengths cross the ground: 0.6 m runs from 0.4 to
                // -0.2, and 100 m from 50.1 to -49.9. The Bullet loop must use the same formula,
                // so that both cast the same rays.
                const Vector3 o{float(i % 200) * 2.0f - 200, length * 0.5f + 0.1f, float(i / 200) * 4.0f - 200};
                hits += p.Raycast(o, {0, -1, 0}, hit, length, Physics::DefaultRaycastLayers, QueryTriggerInteraction::UseGlobal);
            }
            auto b = Clock::now();
            for (int i = 0; i < rays; ++i) {
                const btVector3 o(float(i % 200) * 2.0f - 200, length * 0.5f + 0.1f, float(i / 200) * 4.0f - 200);
                // A new callback for each ray, because it holds the closest hit found so far.
                btCollisionWorld::ClosestRayResultCallback cb(o, o - btVector3(0, length, 0));
                bullet.world.rayTest(o, o - btVector3(0, length, 0), cb);
                // Adds to the same count as our rays, so the note below appears only if neither
                // side hit anything.
                hits += cb.hasHit();
            }
            auto c = Clock::now();
            ours.push_back(Seconds(a, b) / rays);
            ratios.push_back(Seconds(a, b) / Seconds(b, c));
        }
        const char* name = length < 1 ? "short" : "long";
        std::printf("BENCH physics.raycast_vs_bullet.%s %.3f x\n", name, Median(ratios));
        std::printf("BENCH physics.raycast_us.%s %.3f us\n", name, Median(ours) * 1e6);
        if (hits == 0) std::printf("# no hits\n");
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
    // A plain prefix test against the names above. "physics.layer_vs_bullet.1" therefore also runs
    // 16 and 100, and the step times have no names of their own but come with their ratio.
    auto wanted = [&](const char* name) { return filter.empty() || std::string(name).rfind(filter, 0) == 0; };
    if (wanted(names[0])) LayerVsBullet(1);
    if (wanted(names[1])) LayerVsBullet(16);
    if (wanted(names[2])) LayerVsBullet(100);
    if (wanted(names[3])) EventsShare();
    if (wanted(names[4])) RaycastVsBullet();
    return 0;
}
