/*
 * Checks that a bike owned by client 1 is simulated and animated there, and that its parameters
 * and pose reach the host, a second client and a peer that joins late. Each peer registers the
 * same builder functions, so a spawn on the host gives every copy the same components. The owner
 * then writes to its own `Animator`, and the test runs the cluster until the other copies agree. A
 * sign closes the test with authority the other way round: the host writes and a client follows.
 */
#include <gtest/gtest.h>

#include "tests/support/NetTestKit.h"
#include "engine/anim/Animator.h"
#include "engine/net/NetworkedAnimator.h"
#include "engine/net/NetworkedRigidbody.h"
#include "engine/physics/Rigidbody.h"

using namespace nettest;

namespace {

// The owner's animator drives every copy (as the game's rider animation does).
class OwnerDrivenAnimator : public NetworkedAnimator {
public:
    // With false, the host takes the owner's values like any other copy instead of imposing its
    // own.
    bool OnIsServerAuthoritative() const override { return false; }
};

SceneObject* MakeBike(World& w, Vector3 p, Quaternion r) {
    SceneObject& o = w.CreateObject("Bike");
    o.transform().SetPositionAndRotation(p, r);
    o.AddComponent<NetworkedObject>();
    o.AddComponent<NetworkedTransform>();
    o.AddComponent<Rigidbody>();
    o.AddComponent<NetworkedRigidbody>();
    Animator* a = o.AddComponent<Animator>();
    a->parameters = {{"speed", 0, 0.0f}, {"gear", 1, 1.0f}, {"braking", 2, 0.0f}};
    a->poses = {{"ride", "", {}}, {"wheelie", "", {}}};
    o.AddComponent<OwnerDrivenAnimator>();
    return &o;
}

SceneObject* MakeSign(World& w, Vector3 p, Quaternion r) {
    SceneObject& o = w.CreateObject("Sign");
    o.transform().SetPositionAndRotation(p, r);
    o.AddComponent<NetworkedObject>();
    NetworkedAnimator* n = o.AddComponent<NetworkedAnimator>();  // host-driven, no Animator: plain parameters
    n->parameters = {{"blink", 0, 0.0f}};
    return &o;
}

}  // namespace

TEST(PresentationReplication, RemoteBodiesAreKinematicAndAnimatorsFollowTheOwner) {
    Cluster c;
    for (int i = 0; i < 3; ++i) {
        Peer& p = c.Add(i == 0 ? "host" : "client " + std::to_string(i));
        p.net->RegisterTemplate("Bike", &MakeBike);
        p.net->RegisterTemplate("Sign", &MakeSign);
    }
    Peer& host = *c.peers[0];
    Peer& one = *c.peers[1];
    Peer& two = *c.peers[2];
    ASSERT_TRUE(c.Connect());
    const uint64_t id = host.net->SpawnTemplate("Bike", {}, Quaternion::Identity(), 1)->NetworkObjectId();
    // `tag` is a typed null pointer that is never dereferenced; only its type selects the
    // component. The result is null while the peer has no copy of the bike, which lets the waits
    // below poll for its arrival.
    auto part = [&](Peer& p, auto* tag) -> decltype(tag) {
        NetworkedObject* o = p.net->FindObject(id);
        return o ? o->GetComponent<std::remove_pointer_t<decltype(tag)>>() : nullptr;
    };
    ASSERT_TRUE(c.RunUntil([&] { return part(two, (Rigidbody*)nullptr) != nullptr; }));
    EXPECT_FALSE(part(one, (Rigidbody*)nullptr)->isKinematic()) << "the owner simulates";
    // The host spawned the bike but passed 1 as the owner, so its own body must not simulate
    // either.
    EXPECT_TRUE(part(host, (Rigidbody*)nullptr)->isKinematic());
    EXPECT_TRUE(part(two, (Rigidbody*)nullptr)->isKinematic());

    Animator* mine = part(one, (Animator*)nullptr);
    mine->SetFloat("speed", 12.5f);
    mine->SetInteger("gear", 3);
    mine->SetBool("braking", true);
    mine->Play("wheelie");
    ASSERT_TRUE(c.RunUntil([&] { return part(two, (Animator*)nullptr)->GetFloat("speed") == 12.5f; }));
    // The wait above ends on `speed` alone; this gives the gear, the brake flag and the pose time
    // to arrive as well.
    c.Run(0.1);
    for (Peer* p : {&host, &two}) {
        Animator* a = part(*p, (Animator*)nullptr);
        EXPECT_EQ(a->GetInteger("gear"), 3);
        EXPECT_TRUE(a->GetBool("braking"));
        EXPECT_EQ(a->currentPoseName(), "wheelie");
    }
    // A remote copy's own change goes nowhere.
    part(two, (Animator*)nullptr)->SetFloat("speed", 99);
    // Long enough for the stray 99 to show up elsewhere if it were passed on.
    c.Run(0.2);
    EXPECT_EQ(part(host, (Animator*)nullptr)->GetFloat("speed"), 12.5f);
    EXPECT_EQ(mine->GetFloat("speed"), 12.5f);

    // A late joiner starts from the current parameters.
    Peer& late = c.Add("late");
    late.net->RegisterTemplate("Bike", &MakeBike);
    late.net->RegisterTemplate("Sign", &MakeSign);
    ASSERT_TRUE(late.net->StartClient());
    ASSERT_TRUE(c.RunUntil([&] { return part(late, (Animator*)nullptr) != nullptr; }));
    c.Run(0.1);
    EXPECT_EQ(part(late, (Animator*)nullptr)->GetFloat("speed"), 12.5f);
    EXPECT_EQ(part(late, (Animator*)nullptr)->currentPoseName(), "wheelie");

    // Host-driven parameters without an Animator.
    NetworkedObject* sign = host.net->SpawnTemplate("Sign", {}, Quaternion::Identity(), 1);
    // Set with no run after the spawn, so the client may first see the sign with or without 0.75;
    // the wait below accepts both.
    sign->GetComponent<NetworkedAnimator>()->SetParameter("blink", 0.75f);
    const uint64_t signId = sign->NetworkObjectId();
    ASSERT_TRUE(c.RunUntil([&] {
        NetworkedObject* o = one.net->FindObject(signId);
        return o && o->GetComponent<NetworkedAnimator>()->GetParameter("blink") == 0.75f;
    }));
}
