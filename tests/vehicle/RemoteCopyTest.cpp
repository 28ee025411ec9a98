// A remote copy in a second World over the in-memory network: it follows the owner's pose smoothly, simulates
// nothing and spins its wheels from the replicated rear-wheel rate.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/MotoControllerTestAccess.h"
#include "tests/support/RideKit.h"
#include "engine/ui/Text.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/Verified.h"

using namespace ridekit;
using engine::Quaternion;
using engine::Vector3;

TEST(RemoteCopy, FollowsTheOwnerSmoothlyAndSpinsItsWheels) {
    // A verified build: the copy's plate shows the badge.
    Ride r("StreetBike", {0, 0, 0}, 0, [](engine::World& w) { Verified::IsVerified.get(w) = true; });
    r.controls().ChangeControllerMode(false);
    // The second peer, on the same memory network.
    Peer client;
    ASSERT_TRUE(JoinAsClient(client, r, "StreetBike"));

    const uint64_t id = r.moto().NetworkObjectId();
    MotoController* copy = nullptr;
    const double dt = 1.0 / 60;
    auto frame = [&] {
        r.now += dt;
        r.w().RunFrame(dt);
        client.w().RunFrame(dt);
    };
    for (int i = 0; i < 300 && !copy; ++i) {
        frame();
        if (auto* o = client.net->FindObject(id)) copy = o->GetComponent<MotoController>();
    }
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->IsOwner());
    EXPECT_EQ(copy->GetComponent<MobileController0>(), nullptr) << "the owner-only controls are stripped";

    r.Hold(r.Throttle());
    for (int i = 0; i < 120; ++i) frame();  // get going; the copy fills its buffer

    engine::Transform& spin = *copy->motoGeometry.fVisualWheel->transform().GetChild(0);
    engine::Transform& rear = copy->motoGeometry.rVisualWheel->transform();
    Vector3 last = copy->transform().position();
    Quaternion spinLast = spin.localRotation(), rearLast = rear.localRotation();
    float worstLag = 0, worstJump = 0, turned = 0, rearTurned = 0;
    for (int i = 0; i < 180; ++i) {
        frame();
        const Vector3 p = copy->transform().position();
        // Smooth: every frame carries the copy about as far as the owner travels in one frame (no snap, no beat
        // between the 50 Hz physics steps and the 60 Hz frames).
        worstJump = std::max(worstJump, Vector3::Distance(p, last) / (r.Speed() * float(dt)));
        last = p;
        worstLag = std::max(worstLag, Vector3::Distance(p, r.moto().transform().position()));
        turned += Quaternion::Angle(spinLast, spin.localRotation());
        rearTurned += Quaternion::Angle(rearLast, rear.localRotation());
        spinLast = spin.localRotation();
        rearLast = rear.localRotation();
    }
    EXPECT_LT(worstJump, 1.3f) << "the copy glides, it does not jump";
    EXPECT_LT(worstLag, r.Speed() * 0.3f + 0.5f) << "it stays a few ticks behind the owner at most";
    EXPECT_NEAR(copy->deltaAngularVelocity.Value(), r.moto().deltaAngularVelocity.Value(), 3.0f);
    EXPECT_GT(turned, 360.0f) << "front wheel spins from the replicated rate";
    EXPECT_GT(rearTurned, 360.0f) << "rear wheel too";
    EXPECT_EQ(MotoControllerTestAccess::LastStepRayCasts(*copy), 0) << "a remote copy casts no rays";

    // Its name plate shows the owner's name; the owner's own copy has none.
    EXPECT_FALSE(r.moto().NamePlate);
    ASSERT_TRUE(copy->NamePlate);
    auto* label = copy->NamePlate->transform().GetChild(0)->GetChild(0)->sceneObject().GetComponent<engine::Text>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text, "Guest");
    EXPECT_TRUE(copy->verified.Value());
    EXPECT_TRUE(copy->alreadyDid) << "the verified badge is applied once";
    auto* badge = copy->NamePlate->GetComponent<Verified>();
    ASSERT_NE(badge, nullptr);
    if (badge->image) {
        EXPECT_TRUE(badge->image->activeSelf());
    }
}
