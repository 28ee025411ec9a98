/*
 * Builds a simulated game world around one vehicle and lets a test ride it through its on-screen
 * buttons. The Ride constructor lays flat ground, starts a network host and spawns the vehicle on
 * it. After that, simulated time moves only inside Run, which advances the clock and the world
 * together one frame at a time. Launch gives a rolling start, and the readings of speed, angles
 * and wheel height come straight from the vehicle's current state, so they change only as frames
 * are run.
 */
#include "RideKit.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

#include "engine/core/Math.h"
#include "game/Física/Scripts/MotoStatus.h"
#include "game/0Cenas/Motos/Systems/RagDoll/Scripts/RagdollController.h"

namespace ridekit {

std::shared_ptr<const Content> GameContent() {
    // Loaded once and shared by every world. A failed load is kept too: the failure is reported on
    // the first call, and later calls just return null.
    static std::shared_ptr<const Content> content = [] {
        auto loaded = Content::Load(Content::DefaultDirectory());
        if (!loaded.ok()) {
            ADD_FAILURE() << "content does not load: " << loaded.error;
            return std::shared_ptr<const Content>();
        }
        return std::shared_ptr<const Content>(loaded.value());
    }();
    return content;
}

WorldOptions Quiet(const std::string& name) {
    WorldOptions o;
    o.name = name;
    o.seed = 7;
    o.logEcho = false;
    return o;
}

SceneObject& Slab(World& w, const std::string& name, Vector3 centre, Vector3 size) {
    SceneObject& o = w.CreateObject(name);
    o.tag = "Ground";
    o.transform().SetPosition(centre);
    auto* box = o.AddComponent<BoxCollider>();
    box->SetSize(size);
    return o;
}

SceneObject& Ramp(World& w, float start, float length, float height, float width) {
    // A thin tilted slab whose top surface runs from (start, 0) to (start + length, height).
    const float slope = std::atan2(height, length);
    // Length along the slope, not along the ground: 5 long and 1.8 high gives about 5.31.
    const float run = std::sqrt(length * length + height * height);
    const float thickness = 0.4f;
    SceneObject& o = w.CreateObject("Ramp");
    o.tag = "Ground";
    const Quaternion tilt = Quaternion::Euler(-slope * math::Rad2Deg, 0, 0);
    const Vector3 topMid{0, height * 0.5f, start + length * 0.5f};
    // The box is placed by its centre, so it sits half the thickness below the surface midpoint,
    // measured along the tilted slab's own down direction.
    o.transform().SetPositionAndRotation(topMid - tilt * Vector3{0, thickness * 0.5f, 0}, tilt);
    o.AddComponent<BoxCollider>()->SetSize({width, thickness, run});
    return o;
}

Ride::Ride(const std::string& vehicle, Vector3 position, float yaw, const std::function<void(World&)>& before) {
    // Network time is this ride's own clock, advanced by Run. The lambda keeps a pointer to the
    // Ride, so the object must not move in memory.
    memory.SetClock([this] { return now; });
    host.world = std::make_unique<World>(Quiet("host"));
    if (const char* dt = std::getenv("RL_FIXED_DT")) w().time().SetFixedDeltaTime(std::strtof(dt, nullptr));
    auto content = GameContent();
    if (!content) return;
    Content::Install(w(), content);
    Slab(w(), "Ground", {0, -0.5f, 0}, {4000, 1, 4000});

    host.net = &NetworkManager::Of(w());
    host.net->SetTransport(std::unique_ptr<Transport>(memory.CreateTransport()));
    const Template* t = content->FindTemplate(vehicle);
    if (!t) {
        ADD_FAILURE() << "no template " << vehicle;
        return;
    }
    host.net->RegisterTemplate(*t, vehicle);
    // Runs before the vehicle exists, so a ramp or physics step set here already applies while it
    // settles. A step set here also overrides RL_FIXED_DT.
    if (before) before(w());
    SceneObject* canvasObject = w().Instantiate("ControlCanvas");
    canvas_ = canvasObject ? canvasObject->GetComponent<CanvasController>() : nullptr;
    EXPECT_TRUE(host.net->StartHost());
    NetworkedObject* obj = host.net->SpawnTemplate(vehicle, position, Quaternion::Euler(0, yaw, 0), 0);
    if (!obj) {
        ADD_FAILURE() << "could not spawn " << vehicle;
        return;
    }
    moto_ = obj->GetComponent<MotoController>();
    controls_ = obj->GetComponent<MobileController0>();
    // Let every start run and the vehicle settle on its wheels.
    Run(0.5);
}

Ride::~Ride() = default;

void Ride::ReleaseAll() {
    for (auto* b : {Throttle(), Brake(), Left(), Right(), Wheelie()})
        if (b) b->PointerUp();
}

double Ride::Run(double seconds, const std::function<bool()>& each) {
    const double dt = 1.0 / 60.0;
    double t = 0;
    // The small margin absorbs rounding in the summed frame times, so 0.5 s is 30 frames and not
    // 31. Other durations round up to a whole frame.
    while (t < seconds - 1e-9) {
        now += dt;
        w().RunFrame(dt);
        t += dt;
        // Called after the frame, so the frame that ends the run is counted in the returned time.
        if (each && !each()) break;
    }
    return t;
}

void Ride::Teleport(Vector3 delta) {
    // Moving the root's transform carries the wheels (its children) along.
    moto_->transform().SetPosition(moto_->transform().position() + delta);
}

void Ride::Launch(float speed) {
    const Vector3 v = moto_->transform().forward() * speed;
    body().SetVelocity(v);
    // A scripted start is no impact: the rider's hit test sees the new velocity as the previous one.
    if (moto_->rc) moto_->rc->lastVelocity = v;
    // Nor for the crash status's speed test.
    if (auto* status = moto_->GetComponent<MotoStatus>()) status->lastSpeed = speed;
    // Every other body of the vehicle (a sprung fork, a swing arm) moves with it.
    for (auto* part : moto_->GetComponentsInChildren<Rigidbody>()) part->SetVelocity(v);
    for (auto* wheel : {moto_->fWheelRb.get(), moto_->rWheelRb.get(), moto_->secondaryFWheelRb.get()}) {
        if (!wheel) continue;
        wheel->SetVelocity(v);
        // Spin that matches rolling on a 0.32 m radius, 62.5 rad/s at 20 m/s; wheels left at rest
        // would drag against the ground at the start.
        wheel->SetAngularVelocity(moto_->transform().right() * (speed / 0.32f));
    }
}

float Ride::Speed() const { return moto_->rb->velocity().Magnitude(); }

float Ride::ForwardSpeed() const {
    // Only the yaw is used, so the heading stays level in a wheelie or on a ramp. The result turns
    // negative when the vehicle rolls backwards, which braking loops use to detect the stop.
    const Vector3 heading = Quaternion::Euler(0, moto_->transform().eulerAngles().y, 0) * Vector3::forward();
    return Vector3::Dot(moto_->rb->velocity(), heading);
}

// Maps Euler angles of 0 to 360 onto -180 to 180, so 350 becomes -10.
static float Signed(float deg) { return deg > 180 ? deg - 360 : deg; }

// A raised nose is a negative x rotation: 340 becomes -20, and so 20 degrees up.
float Ride::PitchUp() const { return -Signed(moto_->transform().eulerAngles().x); }
float Ride::Roll() const { return Signed(moto_->transform().eulerAngles().z); }
float Ride::Yaw() const { return Signed(moto_->transform().eulerAngles().y); }

bool Ride::Upright(float degrees) const {
    return Vector3::Angle(moto_->transform().up(), Vector3::up()) < degrees;
}

float Ride::WheelClearance() const {
    float lowest = 1e9f;
    // Measures the lower wheel against height 0, not against whatever lies beneath it, so a wheel
    // standing on a ramp also shows clearance.
    for (auto& o : {moto_->motoGeometry.fPhysicsWheel, moto_->motoGeometry.rPhysicsWheel})
        if (o) lowest = std::min(lowest, o->transform().position().y - 0.32f);
    return lowest;
}

void Figure(const std::string& vehicle, const std::string& name, double value, const char* unit) {
    std::printf("BENCH ride.%s.%s %.3f %s\n", vehicle.c_str(), name.c_str(), value, unit);
}

bool KeepPace(Ride& r, float target) {
    if (r.Speed() < target)
        r.Hold(r.Throttle());
    else
        r.Release(r.Throttle());
    // Always true, so a Run callback can return it directly and keep going.
    return true;
}

float HeadingChange(float from, float to) {
    // Takes the short way round: from 170 to -170 is -340, which becomes 20. Summed frame by
    // frame, it can count past a full circle.
    float d = to - from;
    while (d > 180) d -= 360;
    while (d < -180) d += 360;
    return d;
}

bool JoinAsClient(Peer& client, Ride& ride, const std::string& vehicle) {
    client.world = std::make_unique<World>(Quiet("client"));
    Content::Install(client.w(), GameContent());
    Slab(client.w(), "Ground", {0, -0.5f, 0}, {4000, 1, 4000});
    client.net = &NetworkManager::Of(client.w());
    // Uses the ride's in-memory network, which is how the client reaches its host. Ride::Run steps
    // only the ride's own world, so the caller has to run the client's.
    client.net->SetTransport(std::unique_ptr<Transport>(ride.memory.CreateTransport()));
    client.net->RegisterTemplate(*GameContent()->FindTemplate(vehicle), vehicle);
    client.w().Instantiate("ControlCanvas");
    return client.net->StartClient();
}

}  // namespace ridekit
