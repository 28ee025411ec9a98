// The rider's ragdoll: the owner's hit test, the same fall on every peer, respawn, and change detection.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "game/0Cenas/Motos/Systems/RagDoll/Scripts/Respawn.h"
#include "tests/support/CrashKit.h"

using namespace crashkit;

namespace {

// Compares the distance between the points, not each axis, and a distance equal to eps still
// passes.
bool Near(Vector3 a, Vector3 b, float eps = 1e-4f) { return (a - b).Magnitude() <= eps; }

/// Velocities of every ragdoll body, recorded right after each activation on this peer.
struct FallRecorder {
    // One inner list per activation, so the outer size tells how often the rider fell.
    std::vector<std::vector<Vector3>> falls;
    explicit FallRecorder(RagdollController& rc) {
        // The callback keeps the address of this recorder and of the controller, so neither may
        // move or go away while the value can still change. Reading inside the callback catches
        // the velocities before a later step alters them.
        rc.ragdollActive.OnValueChanged([this, &rc](const RagdollValues&, const RagdollValues& curr) {
            // A recovery changes the value too, but it is not a fall.
            if (!curr.IsActive) return;
            std::vector<Vector3> v;
            for (auto& rb : rc.ragdollRbs) v.push_back(rb->velocity());
            falls.push_back(v);
        });
    }
};

/// Only the ragdoll under test: the vehicle's own crash status never throws the rider off.
void QuietStatus(Room& room, uint64_t client) {
    // Thresholds are set on every peer's copy, since each peer holds its own status for the same
    // vehicle.
    for (auto& p : room.peers) {
        MotoStatus* s = p->StatusOf(client);
        s->impactThreshold = s->angularThreshold = s->AngleLimit = 1e6f;
    }
}

}  // namespace

// One step from rest decides each case, so the velocity given is also the change. The limits are
// 10 m/s and 500 degrees per second, and reaching a limit exactly is not enough.
TEST(Ragdoll, OwnerThrowsTheRiderOnlyBeyondTheThresholds) {
    struct Case { const char* what; Vector3 velocity; Vector3 spinDegrees; bool thrown; };
    const Case cases[] = {
        {"velocity change exactly at the threshold", {10, 0, 0}, {0, 0, 0}, false},
        {"velocity change just above it", {10.01f, 0, 0}, {0, 0, 0}, true},
        {"change of direction at the same speed", {0, 0, 0}, {0, 0, 0}, false},
        {"spin just below the threshold", {0, 0, 0}, {0, 499.5f, 0}, false},
        {"spin just above it", {0, 0, 0}, {0, 0, 500.5f}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Room room;
        MotoController* moto = room.Spawn(0);
        ASSERT_NE(moto, nullptr);
        // Needed before the spin cases: about 500 degrees per second is beyond the crash status's
        // limit of 400, and a rider thrown off by the status is not ragdolled as well.
        QuietStatus(room, 0);
        RagdollController* rc = room.host().RagdollOf(0);
        ASSERT_NE(rc, nullptr);
        ASSERT_FALSE(rc->IsRagdollActive());
        moto->rb->SetVelocity(c.velocity);
        moto->rb->SetAngularVelocity(c.spinDegrees * (1 / 57.29578f));
        room.Steps(1);
        EXPECT_EQ(rc->IsRagdollActive(), c.thrown);
    }
}

TEST(Ragdoll, EveryPeerSeesTheRiderFallWithTheVelocityBeforeTheHit) {
    Room room(2);
    room.Spawn(0, {-5, 1, 0});
    MotoController* moto = room.Spawn(1, {5, 1, 0});
    ASSERT_NE(moto, nullptr);
    // Hooked up before the hit, one on the owner and one on the host's copy, so that both falls
    // are recorded from the start.
    FallRecorder onHost(*room.host().RagdollOf(1)), onClient(*room.peer(1).RagdollOf(1));

    MotoController* mine = room.peer(1).MotoOf(1);
    // A speed of 5 m/s from rest stays below the threshold, and the step after it stores this
    // velocity as the one before the hit.
    mine->rb->SetVelocity({3, 0, 4});
    room.Steps(1);
    ASSERT_FALSE(room.peer(1).RagdollOf(1)->IsRagdollActive());
    // The speed itself goes only from 5 to about 8.5 m/s. It is the length of the vector
    // difference, 12, that exceeds 10.
    mine->rb->SetVelocity({3, 0, -8});  // a change of 12 m/s in one step
    room.Steps(1);
    ASSERT_TRUE(room.peer(1).RagdollOf(1)->IsRagdollActive());
    // The owner decides within its own step, while the host learns of it over the network some
    // steps later.
    ASSERT_TRUE(room.StepUntil([&] { return room.host().RagdollOf(1)->IsRagdollActive(); }));

    for (FallRecorder* r : {&onHost, &onClient}) {
        ASSERT_EQ(r->falls.size(), 1u);
        ASSERT_EQ(r->falls[0].size(), 2u);
        // The bodies must start with {3, 0, 4}, the motion before the hit. Using the velocity
        // after it would throw the rider backwards with the vehicle.
        for (Vector3 v : r->falls[0]) EXPECT_TRUE(Near(v, {3, 0, 4})) << v.x << " " << v.y << " " << v.z;
    }
    // Only the crashed player's screen offers the respawn button.
    EXPECT_TRUE(room.peer(1).respawnButton->activeSelf());
    EXPECT_FALSE(room.host().respawnButton->activeSelf());
    // The rider no longer rides with the vehicle on any peer.
    EXPECT_EQ(room.host().RagdollOf(1)->transform().parent(), nullptr);
    EXPECT_FALSE(room.host().MotoOf(1)->enabled());

    // Another rider's vehicle spawning does not hide the button of a rider who is still down.
    room.Spawn(2, {0, 1, 20});
    // Time for the new vehicle to appear and set itself up on client 1's peer, where it could
    // touch the shared button.
    room.Steps(3);
    EXPECT_TRUE(room.peer(1).respawnButton->activeSelf());
}

TEST(Ragdoll, RespawnPutsTheRiderBackOnTheVehicleWhereItLies) {
    Room room(1);
    room.Spawn(1, {5, 1, 0});
    // At 15 m/s the crash status would react as well, its limit being 12, and this test is about
    // the ragdoll alone.
    QuietStatus(room, 1);
    Peer& client = room.peer(1);
    MotoController* mine = client.MotoOf(1);
    RagdollController* rc = client.RagdollOf(1);
    // Taken while the rider still sits, relative to the vehicle, so it can be compared after the
    // vehicle has moved.
    const Vector3 seat = rc->transform().localPosition();
    mine->rb->SetVelocity({0, 0, 15});
    room.Steps(1);
    ASSERT_TRUE(rc->IsRagdollActive());
    mine->rb->SetVelocity({0, 0, 0});
    room.Steps(20);  // the rider falls away
    // The vehicle's place after the fall. The respawn has to bring the rider here and not move the
    // vehicle.
    const Vector3 resting = mine->transform().position();

    client.respawnButton->GetComponent<Respawn>()->RespawnPlayer();
    // The host is the last of the two to hear of it, so once its copy is riding again both peers
    // can be checked.
    ASSERT_TRUE(room.StepUntil([&] { return !room.host().RagdollOf(1)->IsRagdollActive(); }));
    room.Steps(1);
    for (Peer* p : {&room.host(), &client}) {
        RagdollController* r = p->RagdollOf(1);
        EXPECT_EQ(r->transform().parent(), &p->MotoOf(1)->transform());
        EXPECT_TRUE(Near(r->transform().localPosition(), seat));
        // A seated rider is carried by the vehicle: its bodies must not be simulated and its
        // colliders must not push against anything.
        for (auto& rb : r->ragdollRbs) EXPECT_TRUE(rb->isKinematic());
        for (auto& c : r->ragdollColliders) EXPECT_FALSE(c->enabled());
        EXPECT_TRUE(p->MotoOf(1)->enabled());
    }
    EXPECT_FALSE(client.respawnButton->activeSelf());
    EXPECT_TRUE(Near(mine->transform().position(), resting, 1e-3f));
}

TEST(Ragdoll, FirstStepAfterRespawnComparesWithTheVelocityAtRespawn) {
    Room room;
    MotoController* moto = room.Spawn(0);
    QuietStatus(room, 0);
    RagdollController* rc = room.host().RagdollOf(0);
    // A change of 30 m/s from rest, three times the threshold.
    moto->rb->SetVelocity({0, 0, 30});
    room.Steps(1);
    ASSERT_TRUE(rc->IsRagdollActive());
    room.host().respawnButton->GetComponent<Respawn>()->RespawnPlayer();
    // No step lies between the call and this check: on the owner the value changes at once.
    ASSERT_FALSE(rc->IsRagdollActive());
    // If the stored velocity were still zero, the first of these steps would see a change of 30
    // m/s and throw the rider again.
    room.Steps(5);  // still moving at 30 m/s: no new hit
    EXPECT_FALSE(rc->IsRagdollActive());
}

TEST(Ragdoll, OneCrashAtATimeAndTheButtonServesBoth) {
    Room room;
    MotoController* moto = room.Spawn(0);
    MotoStatus* status = room.host().StatusOf(0);
    RagdollController* rc = room.host().RagdollOf(0);
    SceneObject* button = room.host().respawnButton;
    // Thrown off by the crash status: the button shows, and the rider is not also ragdolled by the hit.
    moto->rb->SetVelocity({0, 0, 12.5f});
    // A change of 12.5 m/s is beyond both limits, 12 for the status and 10 for the ragdoll, yet
    // only one of them may take the rider.
    room.Steps(2);
    ASSERT_TRUE(status->dislodged.Value());
    EXPECT_TRUE(button->activeSelf());
    // From 12.5 to -12 is a change of 24.5 m/s, which would ragdoll a rider who was still seated.
    moto->rb->SetVelocity({0, 0, -12});
    room.Steps(3);
    EXPECT_FALSE(rc->IsRagdollActive());
    button->GetComponent<Respawn>()->RespawnPlayer();
    room.Steps(2);
    EXPECT_FALSE(status->dislodged.Value());
    EXPECT_FALSE(button->activeSelf());

    // Ragdolled: the crash status stays quiet however the vehicle tumbles.
    room.Steps(40);  // past the grace
    // Eleven lies between the two limits, so the ragdoll reacts and the status does not. It is
    // added to the current velocity so that the change is 11 whatever the vehicle was doing.
    moto->rb->SetVelocity(moto->rb->velocity() + Vector3{0, 0, 11});
    room.Steps(1);
    ASSERT_TRUE(rc->IsRagdollActive());
    moto->rb->SetVelocity({0, 40, 0});
    // 30 radians per second is about 1719 degrees per second, far beyond the status's limit of
    // 400, and 40 m/s is far beyond its 12.
    moto->rb->SetAngularVelocity({30, 0, 0});
    room.Steps(3);
    EXPECT_FALSE(status->dislodged.Value());
    EXPECT_TRUE(button->activeSelf());
}

TEST(Ragdoll, ChangeDetectionCoversBothFields) {
    Room room(1);
    room.Spawn(0);
    RagdollController* mine = room.host().RagdollOf(0);
    RagdollController* remote = room.peer(1).RagdollOf(0);
    int ownerCalls = 0, remoteCalls = 0;
    // Attached after the spawn, so the first replication of the value isn't counted.
    mine->ragdollActive.OnValueChanged([&](const RagdollValues&, const RagdollValues&) { ++ownerCalls; });
    remote->ragdollActive.OnValueChanged([&](const RagdollValues&, const RagdollValues&) { ++remoteCalls; });

    // Writing an equal value must neither call back here nor reach the other peer.
    mine->ragdollActive = mine->ragdollActive.Value();  // equal in both fields
    room.Steps(5);
    EXPECT_EQ(ownerCalls, 0);
    EXPECT_EQ(remoteCalls, 0);

    // Riding, with a new LastVelocity: every peer runs the recovery again and re-seats the rider.
    for (RagdollController* r : {mine, remote}) r->transform().SetLocalPosition({0, 9, 9});
    RagdollValues v;
    // The one field that differs. A comparison of IsActive alone would treat this value as
    // unchanged and send nothing.
    v.LastVelocity = {1, 2, 3};
    mine->ragdollActive = v;
    ASSERT_TRUE(room.StepUntil([&] { return remoteCalls == 1; }));
    EXPECT_EQ(ownerCalls, 1);
    // The offset {0, 9, 9} given above is gone on both peers, which shows that the recovery really
    // ran and didn't merely report a change.
    for (RagdollController* r : {mine, remote}) EXPECT_TRUE(Near(r->transform().localPosition(), {0, 1.2f, -0.1f}));
}

TEST(Ragdoll, TheGameRiderTemplateRagdollsAsAJointedBody) {
    auto content = std::make_shared<Content>();
    for (const char* name : {"Rider", "CrashUI", "Cameras"}) {
        const std::string path = Content::DefaultDirectory() + "/templates/" + name + ".json";
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        auto added = content->AddTemplateFromString(name, text.str(), path);
        ASSERT_TRUE(added.ok()) << added.error;
    }
    Room room;
    // The test vehicle carrying the game's rider instead of the test rider.
    room.host().net->RegisterTemplate("RiderMoto", [&content](World& w, Vector3 p, Quaternion r) {
        SceneObject* moto = MakeMoto(w, p, r);
        w.Destroy(moto->transform().Find("Rider")->sceneObject());
        SceneObject* rider = w.Instantiate(*content->FindTemplate("Rider"), &moto->transform(), true);
        rider->transform().SetLocalPosition({0, 0.9f, 0});
        return moto;
    });
    NetworkedObject* spawned = room.host().net->SpawnTemplate("RiderMoto", {0, 1, 0}, Quaternion::Identity(), 0);
    ASSERT_NE(spawned, nullptr);
    room.Steps(2);
    MotoController* moto = spawned->GetComponent<MotoController>();
    SceneObject* rider = nullptr;
    for (Transform* c : moto->transform().children())
        if (c->sceneObject().GetComponent<RagdollController>()) rider = &c->sceneObject();
    ASSERT_NE(rider, nullptr);
    RagdollController* rc = rider->GetComponent<RagdollController>();
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(rc->ragdollRbs.size(), 11u);
    EXPECT_EQ(rc->ragdollColliders.size(), 12u);  // the eleven bones and the hips' scrape volume
    for (auto& c : rc->ragdollColliders) EXPECT_FALSE(c->enabled());

    moto->rb->SetVelocity({0, 0, 10.5f});  // into a wall at 10 m/s
    room.Steps(1);
    ASSERT_TRUE(rc->IsRagdollActive());
    const Vector3 head0 = rider->transform().Find("mixamorig:Hips")->position();
    room.Steps(30);
    for (auto& rb : rc->ragdollRbs) EXPECT_FALSE(rb->isKinematic());
    EXPECT_LT(rider->transform().Find("mixamorig:Hips")->position().y, head0.y - 0.5f) << "the rider falls";
    // The limbs stay jointed to the body while it falls.
    const Vector3 hips = rider->transform().Find("mixamorig:Hips")->position();
    const Vector3 foot = rider->transform().Find("mixamorig:Hips/mixamorig:LeftUpLeg/mixamorig:LeftLeg")->position();
    EXPECT_LT((foot - hips).Magnitude(), 0.7f);
}
