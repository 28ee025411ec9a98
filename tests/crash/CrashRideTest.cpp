// The game's motorcycles with their tuned crash thresholds: a wall at 10 m/s throws the rider, a hard landing
// and plain riding do not.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/content/Content.h"
#include "engine/core/World.h"
#include "engine/net/MemoryNetwork.h"
#include "engine/net/MemoryTransport.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkedObject.h"
#include "game/0Cenas/Motos/Systems/RagDoll/Scripts/RagdollController.h"
#include "game/Física/Scripts/MotoController.h"
#include "game/Física/Scripts/MotoStatus.h"
#include "tests/support/CrashKit.h"
#include "tests/support/Scenario.h"

using namespace crashkit;

namespace {

using support::GameContent;

// A networked host with one vehicle on flat ground. The network's clock reads this object's own
// time field through a captured pointer, so a Scene must stay where it was built. The World is
// declared after the network and is therefore destroyed before it.
struct Scene {
    MemoryNetwork memory;
    double now = 0;
    std::unique_ptr<World> world;
    MotoController* moto = nullptr;
    MotoStatus* status = nullptr;
    RagdollController* rc = nullptr;

    Scene(const std::string& vehicle, Vector3 at) {
        memory.SetClock([this] { return now; });
        world = std::make_unique<World>(Quiet("ride"));
        Content::Install(*world, GameContent());
        SceneObject& ground = world->CreateObject("Ground");
        ground.tag = "Ground";
        // The box is 1 high and centred at -0.5, which puts its top surface at y = 0.
        ground.transform().SetPosition({0, -0.5f, 0});
        ground.AddComponent<BoxCollider>()->SetSize({400, 1, 400});
        auto& net = NetworkManager::Of(*world);
        net.SetTransport(memory.CreateTransport());
        net.RegisterTemplate(*GameContent()->FindTemplate(vehicle), vehicle);
        net.StartHost();
        NetworkedObject* obj = net.SpawnTemplate(vehicle, at, Quaternion::Identity(), 0);
        moto = obj->GetComponent<MotoController>();
        status = obj->GetComponent<MotoStatus>();
        Run(1.0);  // settles on its wheels
        rc = moto->rc.get();
    }
    void Run(double seconds) {
        for (double t = 0; t < seconds; t += 0.02) {
            // The network clock moves on before the frame, by the same 0.02 s, so both advance
            // together.
            now += 0.02;
            world->RunFrame(0.02);
        }
    }
    /// Rolling forward at speed (a scripted start, so no crash test sees it as a jump).
    void Launch(float speed) {
        const Vector3 v = moto->transform().forward() * speed;
        for (auto* part : moto->GetComponentsInChildren<Rigidbody>()) part->SetVelocity(v);  // fork, swing arm
        // The wheel bodies can be missing, hence the null check. They also get a spin to match the
        // speed: at 10 m/s that is 10 / 0.32 = 31.25.
        for (auto* rb : {moto->rb.get(), moto->fWheelRb.get(), moto->rWheelRb.get(), moto->secondaryFWheelRb.get()}) {
            if (!rb) continue;
            rb->SetVelocity(v);
            if (rb != moto->rb.get()) rb->SetAngularVelocity(moto->transform().right() * (speed / 0.32f));
        }
        // The remembered velocity and speed are set as well; otherwise they would still hold the
        // standing vehicle's values when the next comparison is made.
        if (rc) rc->lastVelocity = v;
        status->lastSpeed = speed;
    }
    // A rider can come off in two ways, as an active ragdoll or through the dislodged state, and
    // either one counts.
    bool Thrown() const { return (rc && rc->IsRagdollActive()) || status->dislodged.Value(); }
};

// The template must exist and have a MotoStatus component on some node. Without one, the Scene
// would have no status to read.
bool Available(const char* vehicle) {
    auto c = GameContent();
    if (!c || !c->FindTemplate(vehicle)) return false;
    for (const auto& n : c->FindTemplate(vehicle)->nodes())
        for (const auto& comp : n.components)
            if (comp.type && comp.type->name == "MotoStatus") return true;
    return false;
}

}  // namespace

TEST(CrashRide, WallAtTenMetresPerSecondThrowsTheRiderLandingsAndRidingDoNot) {
    for (const char* vehicle : {"DirtBike", "StreetBike", "Trike"}) {
        // The skip leaves the whole test, so vehicles later in the list are not tried after the
        // first one missing.
        if (!Available(vehicle)) GTEST_SKIP() << vehicle << " with crash status is not in this content";
        SCOPED_TRACE(vehicle);
        {
            SCOPED_TRACE("into a wall at 10 m/s");
            Scene s(vehicle, {0, 0.6f, 0});
            SceneObject& wall = s.world->CreateObject("Wall");
            // The wall is 0.6 thick and centred at z = 6, so its near face is at 5.7. At 10 m/s
            // that is covered in under 0.6 s, well within the 1 s run.
            wall.transform().SetPosition({0, 1.5f, 6});
            wall.AddComponent<BoxCollider>()->SetSize({10, 3, 0.6f});
            s.Launch(10);
            s.Run(1.0);
            EXPECT_TRUE(s.Thrown());
        }
        {
            SCOPED_TRACE("landing from 3 m at 15 m/s, as off the biggest ramp");
            Scene s(vehicle, {0, 0.6f, 0});
            // Lifted only after settling, to 3 m above the spawn height of 0.6, and then launched
            // so that it is already moving forward as it falls.
            s.moto->transform().SetPosition({0, 3.6f, 0});
            s.Launch(15);
            s.Run(2.0);
            EXPECT_FALSE(s.Thrown());
        }
        {
            SCOPED_TRACE("rolling at 15 m/s");
            Scene s(vehicle, {0, 0.6f, 0});
            s.Launch(15);
            // Three seconds at 15 m/s is at most about 45 m, well inside the ground's 200 m reach
            // from the centre.
            s.Run(3.0);
            EXPECT_FALSE(s.Thrown());
        }
    }
}
