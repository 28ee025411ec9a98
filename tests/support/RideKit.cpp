/*
 * Drives one vehicle in a hosted World and measures how it moves. The Ride constructor prepares
 * the peer, starts the host, spawns the vehicle and lets it settle; a failed load, preparation or
 * spawn returns early with moto_ still null, so driving and measuring need a constructor that
 * reached its end. Tests then press canvas buttons, step time through Run and read speed and
 * attitude. Run advances now, which the memory network reads as its clock.
 */
#include "tests/support/RideKit.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

#include "engine/core/Math.h"
#include "game/Física/Scripts/MotoStatus.h"
#include "game/0Cenas/Motos/Systems/RagDoll/Scripts/RagdollController.h"

namespace ridekit {

std::shared_ptr<const Content> GameContent() {
    // The static initialiser runs once per process, so many rides without content report one
    // failure while each still gets null.
    static const bool reported = [] {
        if (!support::GameContent()) ADD_FAILURE() << support::GameContentError();
        return true;
    }();
    (void)reported;
    return support::GameContent();
}

Ride::Ride(const std::string& vehicle, Vector3 position, float yaw, const std::function<void(World&)>& before) {
    memory.SetClock([this] { return now; });
    host.world = std::make_unique<World>(Quiet("host"));
    if (const char* dt = std::getenv("RL_FIXED_DT")) w().time().SetFixedDeltaTime(std::strtof(dt, nullptr));
    if (!GameContent()) return;
    support::VehiclePeer peer = support::PrepareVehiclePeer(w(), memory, vehicle, before);
    host.net = peer.net;
    canvas_ = peer.canvas;
    if (!peer.ok()) {
        ADD_FAILURE() << peer.error;
        return;
    }
    EXPECT_TRUE(host.net->StartHost());
    moto_ = support::SpawnVehicle(*host.net, vehicle, position, yaw);
    if (!moto_) {
        ADD_FAILURE() << "could not spawn " << vehicle;
        return;
    }
    controls_ = moto_->GetComponent<MobileController0>();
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
    // The tolerance absorbs rounding in the summed dt: Run(0.5) means 30 frames, and a sum just
    // short of 0.5 would otherwise add a 31st.
    while (t < seconds - 1e-9) {
        now += dt;
        w().RunFrame(dt);
        t += dt;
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
        // Rolling without slip needs spin = speed / radius: with radius 0.32, 8 m/s gives 25
        // rad/s.
        wheel->SetAngularVelocity(moto_->transform().right() * (speed / 0.32f));
    }
}

float Ride::Speed() const { return moto_->rb->velocity().Magnitude(); }

float Ride::ForwardSpeed() const {
    // Only the yaw is kept, so pitch does not tilt the heading and falling adds no forward speed.
    const Vector3 heading = Quaternion::Euler(0, moto_->transform().eulerAngles().y, 0) * Vector3::forward();
    return Vector3::Dot(moto_->rb->velocity(), heading);
}

static float Signed(float deg) { return deg > 180 ? deg - 360 : deg; }

// Euler x grows as the nose drops, hence the minus: x = 350 becomes -10, then 10 degrees nose-up.
float Ride::PitchUp() const { return -Signed(moto_->transform().eulerAngles().x); }
float Ride::Roll() const { return Signed(moto_->transform().eulerAngles().z); }
float Ride::Yaw() const { return Signed(moto_->transform().eulerAngles().y); }

bool Ride::Upright(float degrees) const {
    return Vector3::Angle(moto_->transform().up(), Vector3::up()) < degrees;
}

float Ride::WheelClearance() const {
    // Stays at 1e9 when neither wheel object exists. A wheel centre at y = 0.5 gives 0.5 - 0.32 =
    // 0.18.
    float lowest = 1e9f;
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
    return true;
}

float HeadingChange(float from, float to) {
    // From 170 to -170 the raw difference is -340, and one turn added gives 20.
    float d = to - from;
    while (d > 180) d -= 360;
    while (d < -180) d += 360;
    return d;
}

// Ride::Run steps only the host's World, so the caller must run the client's frames too. True
// means the client started, not that the host accepted it.
bool JoinAsClient(Peer& client, Ride& ride, const std::string& vehicle) {
    client.world = std::make_unique<World>(Quiet("client"));
    support::VehiclePeer peer = support::PrepareVehiclePeer(client.w(), ride.memory, vehicle);
    client.net = peer.net;
    if (!peer.ok()) {
        ADD_FAILURE() << peer.error;
        return false;
    }
    return client.net->StartClient();
}

}  // namespace ridekit
