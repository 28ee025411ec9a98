// Wheel, contact and body guards.
#include <gtest/gtest.h>

#include "tests/support/RideKit.h"
#include "engine/physics/Contact.h"
#include "game/Física/Scripts/BetterWheelCollider.h"
#include "game/Física/Scripts/FixCenterOfMass.h"
#include "game/Física/Scripts/IsColliding.h"
#include "game/Física/Scripts/SuspensionDamper.h"
#include "game/0Cenas/Motos/Systems/RagDoll/Scripts/RagdollController.h"

using namespace ridekit;
using engine::Vector3;

TEST(IsColliding, TrueWhileTheRearWheelRestsFalseOnceLifted) {
    Ride r("StreetBike");
    IsColliding* ic = r.moto().ic.get();
    ASSERT_NE(ic, nullptr);
    bool always = true;
    r.Run(1.0, [&] {
        // Combined over every frame, so a single flicker of the flag while the bike stands still
        // fails the test.
        always = always && ic->isColliding;
        return true;
    });
    EXPECT_TRUE(always);
    r.Teleport({0, 3, 0});
    // In 0.1 s the bike drops only about 5 cm of its 3 m, so the wheel is still in the air.
    r.Run(0.1);
    EXPECT_FALSE(ic->isColliding);
}

TEST(SuspensionDamper, OnlyPointsDeepInTheLowerHalfLiftThePart) {
    engine::World w(Quiet("damper"));
    struct Case { float y; float lift; };
    // Radius 0.4: points strictly between -0.4 and -0.2 lift the part by their depth below -0.2.
    for (const Case c : {Case{-0.2f, 0}, Case{-0.4f, 0}, Case{-0.3f, 0.1f}, Case{-0.1f, 0}, Case{-0.5f, 0}}) {
        // Each case gets a new wheel at height 0, since a lift moves the part; its final height is
        // then the lift itself. It has no rigidbody, so gravity does not disturb the result.
        engine::SceneObject& o = w.CreateObject("Wheel");
        o.transform().SetPosition({0, 0, 0});
        o.AddComponent<engine::SphereCollider>()->SetRadius(0.4f);
        auto* d = o.AddComponent<SuspensionDamper>();
        // The damper takes its radius from the collider once it runs, so a frame must pass before
        // the contact is handed to it.
        w.RunFrames(1, 0.02);
        ASSERT_FLOAT_EQ(d->radius, 0.4f);
        engine::Contact contact;
        engine::ContactPoint p;
        p.point = Vector3{0, c.y, 0};
        contact.points = {p};
        d->OnContactBegin(contact);
        EXPECT_NEAR(o.transform().position().y, c.lift, 1e-5f) << "point at " << c.y;
        w.Destroy(o);
    }
}

TEST(BetterWheelCollider, StopsAWheelThatTouchesSomething) {
    engine::World w(Quiet("probe"));
    Slab(w, "Wall", {0, 0, 2}, {4, 4, 1});
    engine::SceneObject& o = w.CreateObject("Wheel");
    // The wall's near face is at z = 2 - 0.5 = 1.5, and a wheel of radius 0.5 at 1.2 reaches 1.7,
    // so the rays hit from the start.
    o.transform().SetPosition({0, 0, 1.2f});
    auto* rb = o.AddComponent<engine::Rigidbody>();
    // Without gravity, any speed left at the end comes from the probe alone.
    rb->SetUseGravity(false);
    auto* probe = o.AddComponent<BetterWheelCollider>();
    probe->radius = 0.5f;
    probe->iterations = 7.5f;
    w.RunFrames(1, 0.02);
    rb->SetVelocity({0, 0, 3});
    w.RunFrames(1, 0.02);
    EXPECT_EQ(probe->lastRays(), 8) << "a fractional count is taken up to the next whole ray";
    EXPECT_GT(probe->lastHits(), 0);
    // If each hit cancelled the momentum separately, two hits would already turn 3 m/s into -3
    // m/s.
    EXPECT_LT(rb->velocity().Magnitude(), 0.05f) << "one momentum-cancelling impulse in total, not one per hit";
}

TEST(FixCenterOfMass, StopsTheOwnersSpinOnContactUnlessTheRiderIsARagdoll) {
    Ride r("StreetBike");
    auto* fix = r.moto().GetComponent<FixCenterOfMass>();
    ASSERT_NE(fix, nullptr);
    r.body().SetAngularVelocity({0, 3, 0});
    // The contact is empty and the handler is called directly, so the spin must stop without any
    // contact points and before a physics step runs.
    fix->OnContactBegin(engine::Contact{});
    EXPECT_NEAR(r.body().angularVelocity().Magnitude(), 0.0f, 1e-4f);
    ASSERT_TRUE(r.moto().rc);
    r.moto().rc->SetIsRagdollActive(true);
    // The first contact has zeroed the spin, so it is set again to give the ragdoll case something
    // to preserve.
    r.body().SetAngularVelocity({0, 3, 0});
    fix->OnContactBegin(engine::Contact{});
    EXPECT_NEAR(r.body().angularVelocity().y, 3.0f, 1e-4f) << "never while the rider is a ragdoll";
}
