/*
 * Builds a host World on scene 2 that tests step by hand instead of in real time. The constructor
 * writes the prefs before it loads the scene, then attaches an in-process transport whose clock is
 * now_. Run moves that clock and the World forward together, one frame at a time. Own picks out
 * the vehicle the local side owns, and Place throws it somewhere by setting its pose, its bodies'
 * velocities and the remembered speeds together.
 */
#include "tests/support/WorldKit.h"

#include <gtest/gtest.h>

#include "engine/net/MemoryTransport.h"
#include "engine/net/NetworkManager.h"
#include "engine/physics/Rigidbody.h"
#include "engine/prefs/Prefs.h"
#include "game/0Cenas/Motos/Systems/RagDoll/Scripts/RagdollController.h"
#include "game/Física/Scripts/MotoStatus.h"
#include "tests/support/RideKit.h"

namespace worldtest {

std::shared_ptr<const Content> GameContent() { return ridekit::GameContent(); }

WorldRide::WorldRide(int idBike) {
    memory_.SetClock([this] { return now_; });
    world_ = std::make_unique<World>(support::Quiet("host", 11));
    world_->prefs().SetInt("Mode", 2);
    world_->prefs().SetInt("IdBike", idBike);
    world_->prefs().SetInt("jm", 0);
    if (!GameContent()) return;
    Content::Install(*world_, GameContent());
    auto r = GameContent()->LoadScene(*world_, 2);
    EXPECT_TRUE(r.ok()) << r.error;
    NetworkManager::Of(*world_).SetTransport(memory_.CreateTransport());
    Run(1);
    EXPECT_NE(Own(), nullptr) << "the local host rides its vehicle";
}

MotoController* WorldRide::Own() const {
    for (MotoController* m : world_->FindObjectsOfType<MotoController>())
        if (m->IsOwner()) return m;
    return nullptr;
}

void WorldRide::Run(double seconds) {
    // The slack keeps rounding in t from adding a frame, so Run(1) gives exactly 60.
    for (double t = 0; t < seconds - 1e-9; t += 1.0 / 60) {
        now_ += 1.0 / 60;
        world_->RunFrame(1.0 / 60);
    }
}

void WorldRide::Place(Vector3 p, float yaw, Vector3 velocity) {
    MotoController* m = Own();
    if (!m) return;
    m->transform().SetPositionAndRotation(p, Quaternion::Euler(0, yaw, 0));
    for (Rigidbody* body : m->GetComponentsInChildren<Rigidbody>(true)) body->SetVelocity(velocity);
    // A scripted throw is no impact for the crash tests.
    if (m->rc) m->rc->lastVelocity = velocity;
    if (auto* status = m->GetComponent<MotoStatus>()) status->lastSpeed = velocity.Magnitude();
}

}  // namespace worldtest
