// The garage in the real world scene: from every spawn point a rider rides there on the on-screen buttons, stops on
// the mark and gets the enter button, and is let in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/World.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkedObject.h"
#include "engine/physics/Rigidbody.h"
#include "engine/ui/Button.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/OficinaController.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/OficinaSystem.h"
#include "game/0Cenas/Motos/Systems/RagDoll/Scripts/RagdollController.h"
#include "game/CanvasController.h"
#include "game/Física/Scripts/MotoControllerCanvas.h"
#include "game/Física/Scripts/MobileButtonHandler.h"
#include "game/Física/Scripts/MotoController.h"
#include "tests/support/RideKit.h"
#include "tests/support/WorldKit.h"

using namespace engine;

namespace {

constexpr double kFrame = 1.0 / 60;

float Yaw(const Vector3& forward) { return std::atan2(forward.x, forward.z) * 57.29578f; }
float Flat(Vector3 a, Vector3 b) { return std::hypot(a.x - b.x, a.z - b.z); }

// A local host in the world scene (as "Jogar offline" starts it) on a StreetBike, steered by the button controls.
struct GarageRide {
    worldtest::WorldRide scene{0};
    World* world = &scene.w();
    MotoController* moto = scene.Own();
    MotoControllerCanvas* buttons = nullptr;

    GarageRide() {
        if (auto* canvas = world->FindObjectOfType<CanvasController>(true)) buttons = &canvas->mtc;
    }
    void Run(double seconds) { scene.Run(seconds); }
    void Press(MobileButtonHandler* b, bool down) {
        if (!b) return;
        if (down) b->PointerDown();
        else b->PointerUp();
    }
    void ReleaseAll() {
        for (auto* b : {buttons->forward.get(), buttons->backward.get(), buttons->left.get(), buttons->right.get()}) Press(b, false);
    }
    /// A new vehicle on a spawn point's pose, spawned as the player spawner spawns one (the old one goes).
    void SpawnAt(const Transform& spawn) {
        NetworkManager& net = NetworkManager::Of(*world);
        if (moto) {
            ReleaseAll();
            if (NetworkedObject* old = moto->networkObject()) old->Despawn(true);
            moto = nullptr;
            Run(2 * kFrame);
        }
        if (!net.SpawnTemplate("StreetBike", spawn.position(), spawn.rotation(), 0, true, false)) return;
        Run(0.5);
        moto = MotoController::Owner.get(*world).get();
    }
    /// Rides at a walking pace to a point `run` metres out on the line through `spot` along `along`, then follows that
    /// line (aiming eight metres ahead on it, so the rider is lined up well before the door) and stops on the spot; false when it takes too long or the rider falls.
    bool RideOnto(Vector3 spot, Vector3 along, float run, std::string& why) {
        bool onLine = false;
        for (double t = 0; t < 60; t += kFrame) {
            const Vector3 at = moto->transform().position();
            const float out = Vector3::Dot(at - spot, along);  // how far out along the line
            if (!onLine && Flat(at, spot + along * run) < 4) onLine = true;
            const Vector3 target = onLine ? spot + along * std::max(out - 8.0f, 0.0f) : spot + along * run;
            const float distance = Flat(at, spot);
            const float speed = moto->GetComponent<Rigidbody>()->velocity().Magnitude();
            // Braking from a walking pace takes about a metre: it starts a little before the spot.
            if (onLine && (distance < 1.5f || out < 0.5f)) {
                Press(buttons->forward.get(), false);
                Press(buttons->left.get(), false);
                Press(buttons->right.get(), false);
                Press(buttons->backward.get(), speed > 0.3f);
                if (speed < 0.3f) {
                    ReleaseAll();
                    return true;
                }
            } else {
                const float error = ridekit::HeadingChange(Yaw(moto->transform().forward()), Yaw(target - at));
                Press(buttons->right.get(), error > 4);
                Press(buttons->left.get(), error < -4);
                // Slow in a tight turn, so that a point beside the rider is not circled for ever.
                // Brisk on a long straight, a walking pace on the line in.
                const float far = Flat(at, target);
                const float pace = std::abs(error) > 40 ? 2.0f : onLine ? 3.0f : far > 20 && std::abs(error) < 10 ? 10.0f : 5.0f;
                Press(buttons->forward.get(), speed < pace);
                Press(buttons->backward.get(), speed > pace + 2);
            }
            scene.Run(kFrame);
            if (moto->rc && moto->rc->IsRagdollActive()) {
                why = "the rider fell";
                return false;
            }
        }
        why = "did not arrive in a minute";
        return false;
    }
};

}  // namespace

TEST(Garage, FromEverySpawnPointARiderRidesOntoTheMarkAndIsLetIn) {
    GarageRide r;
    ASSERT_NE(r.moto, nullptr) << "the local host rides";
    ASSERT_NE(r.buttons, nullptr);
    OficinaSystem* shop = OficinaSystem::Instance.get(*r.world).get();
    ASSERT_TRUE(shop && shop->oficinaPlace && shop->enterOficinaBtn);
    const Vector3 spot = shop->oficinaPlace->transform().position();
    // In at the garage's open east side (the spot faces it), lined up with its length before the door.
    const Vector3 ahead = shop->oficinaPlace->transform().forward();
    const std::vector<SceneObject*> spawns = r.world->FindObjectsWithTag("Spawner");
    ASSERT_GE(spawns.size(), 4u);
    for (SceneObject* spawn : spawns) {
        r.SpawnAt(spawn->transform());
        ASSERT_NE(r.moto, nullptr) << spawn->name;
        ASSERT_LT(Flat(r.moto->transform().position(), spawn->transform().position()), 0.5f) << spawn->name;
        EXPECT_FALSE(shop->enterOficinaBtn->activeSelf()) << spawn->name << " is far from the garage";
        std::string why;
        ASSERT_TRUE(r.RideOnto(spot, ahead, 28, why)) << "from " << spawn->name << ": " << why << " (at "
                                                 << r.moto->transform().position().x << ", "
                                                 << r.moto->transform().position().z << ")";
        r.Run(2 * kFrame);
        EXPECT_LT(Flat(r.moto->transform().position(), spot), OficinaSystem::kEnterDistance) << spawn->name;
        ASSERT_TRUE(shop->enterOficinaBtn->activeSelf()) << "the enter button shows on the mark, from " << spawn->name;
        shop->enterOficinaBtn->GetComponent<Button>()->onClick.Invoke();
        r.Run(2 * kFrame);
        OficinaController& mine = *r.moto->GetComponent<OficinaController>();
        EXPECT_TRUE(mine.isOnShop.Value()) << spawn->name;
        shop->EnterOficina(false);
        r.Run(2 * kFrame);
        EXPECT_FALSE(mine.isOnShop.Value()) << spawn->name;
    }
}
