/*
 * Runs several peers in one process and checks that spawns, variables, requests and disconnects
 * come out the same on each of them. A test adds the host first, then the clients, connects them,
 * and steps the cluster until a condition holds or for a fixed time. Changes made on one peer
 * reach the others only as the cluster runs, so a check on a remote peer follows a run, while
 * local callbacks and refusals are checked at once. Some tests write raw messages straight to a
 * client's transport, to reach the host's own checks past those of the sender.
 */
#include <gtest/gtest.h>

#include "tests/support/NetTestKit.h"
#include "engine/net/FloatDelta.h"
#include "engine/net/WireWriter.h"

using namespace nettest;

namespace {

// Writes the kind byte and then each number as a varint, so it suits only messages made up
// entirely of varints. Signed values must be passed already zigzag coded.
std::vector<uint8_t> Forged(std::initializer_list<uint64_t> varints, MessageKind kind) {
    WireWriter w;
    w.PutU8(static_cast<uint8_t>(kind));
    for (uint64_t v : varints) w.PutVarint(v);
    return w.bytes();
}

}  // namespace

TEST(MultiPeer, SpawnOwnershipAndOwnerWritesReachEveryPeerWithCallbacks) {
    Cluster c;
    Peer& host = c.Add("host");
    Peer& one = c.Add("client 1");
    Peer& two = c.Add("client 2");
    ASSERT_TRUE(c.Connect());
    EXPECT_TRUE(host.net->IsHost() && host.net->IsServer() && host.net->IsClient());
    EXPECT_TRUE(!one.net->IsHost() && one.net->IsClient());
    EXPECT_EQ(host.net->LocalClientId(), 0u);
    EXPECT_EQ(one.net->LocalClientId(), 1u);
    EXPECT_EQ(two.net->LocalClientId(), 2u);
    // Ids follow the order of connection, and the host counts as client 0 in its own list.
    EXPECT_EQ(host.net->ConnectedClientsIds(), (std::vector<uint64_t>{0, 1, 2}));

    const uint64_t id = SpawnRider(c, 1, {3, 0, 4});
    TestRider* mine = one.Rider(id);
    ASSERT_TRUE(mine && host.Rider(id) && two.Rider(id));
    EXPECT_TRUE(mine->IsOwner());
    EXPECT_FALSE(host.Rider(id)->IsOwner());
    EXPECT_FALSE(two.Rider(id)->IsOwner());
    for (Peer* p : {&host, &one, &two}) {
        EXPECT_EQ(p->Rider(id)->OwnerClientId(), 1u);
        EXPECT_EQ(p->Rider(id)->spawned, 1);
        EXPECT_EQ(p->Rider(id)->transform().position(), (Vector3{3, 0, 4}));
    }

    // The owner's write calls its callback at once…
    mine->gear = 3;
    mine->playerName = "Zé";
    mine->ragdollActive = RagdollValues{true, {1, 2, 3}};
    mine->paint = Color(0.5f, 0.25f, 0, 1);
    EXPECT_EQ(mine->gearChanges, (std::vector<std::pair<int, int>>{{1, 3}}));
    // …and every other peer's on arrival.
    ASSERT_TRUE(c.RunUntil([&] { return two.Rider(id)->gear.Value() == 3 && host.Rider(id)->gear.Value() == 3; }));
    // The wait above looks only at gear, so this gives the other three variables time to arrive
    // too.
    c.Run(0.1);
    for (Peer* p : {&host, &two}) {
        TestRider* r = p->Rider(id);
        EXPECT_EQ(r->gearChanges, (std::vector<std::pair<int, int>>{{1, 3}}));
        EXPECT_EQ(r->playerName.Value().str(), "Zé");
        EXPECT_EQ(r->ragdollActive.Value(), (RagdollValues{true, {1, 2, 3}}));
        EXPECT_EQ(r->ragdollChanges, (std::vector<std::pair<bool, bool>>{{false, true}}));
        EXPECT_EQ(r->paint.Value().g, 0.25f);
    }

    // An equal value sends nothing and calls nothing.
    const uint64_t sentBefore = one.net->StatsOf(0).bytesSentReliable;
    mine->gear = 3;
    c.Run(0.2);
    EXPECT_EQ(one.net->StatsOf(0).bytesSentReliable, sentBefore);
    EXPECT_EQ(mine->gearChanges.size(), 1u);
    EXPECT_EQ(two.Rider(id)->gearChanges.size(), 1u);

    // Non-owners may not write: refused locally with a log line, nothing changes anywhere.
    two.Rider(id)->gear = 9;
    // Being the host gives no right to write: the rider belongs to client 1, so this is refused
    // just like client 2's write.
    host.Rider(id)->gear = 8;
    EXPECT_TRUE(two.w().log().Contains(LogLevel::Error, "can only be written by its owner"));
    EXPECT_TRUE(host.w().log().Contains(LogLevel::Error, "can only be written by its owner"));
    c.Run(0.2);
    for (Peer* p : {&host, &one, &two}) EXPECT_EQ(p->Rider(id)->gear.Value(), 3);
}

TEST(MultiPeer, LateJoinerGetsCurrentValuesWithoutCallbacks) {
    Cluster c;
    Peer& host = c.Add("host");
    Peer& one = c.Add("client 1");
    ASSERT_TRUE(c.Connect());
    const uint64_t id = SpawnRider(c, 1);
    one.Rider(id)->gear = 5;
    one.Rider(id)->ragdollActive = RagdollValues{true, {0, 9, 0}};
    one.Rider(id)->chat = "oi, tudo bem?";
    // The host must hold the values before the late client connects; otherwise they could arrive
    // as ordinary changes and set off callbacks. Waiting on gear stands for all three, which were
    // written without a step in between.
    ASSERT_TRUE(c.RunUntil([&] { return host.Rider(id)->gear.Value() == 5; }));

    Peer& late = c.Add("late");
    ASSERT_TRUE(late.net->StartClient());
    ASSERT_TRUE(c.RunUntil([&] { return late.Rider(id) != nullptr; }));
    TestRider* r = late.Rider(id);
    // Current values come with the spawn itself, so they are in place without any callback having
    // run.
    EXPECT_EQ(r->gear.Value(), 5);
    EXPECT_EQ(r->ragdollActive.Value().LastVelocity, (Vector3{0, 9, 0}));
    EXPECT_EQ(r->chat.Value().str(), "oi, tudo bem?");
    EXPECT_TRUE(r->gearChanges.empty());
    EXPECT_TRUE(r->ragdollChanges.empty());
    EXPECT_EQ(r->spawned, 1);

    // Later changes arrive with callbacks as usual.
    one.Rider(id)->gear = 6;
    ASSERT_TRUE(c.RunUntil([&] { return r->gear.Value() == 6; }));
    // The old value is 5 and not the rider's initial 1, which shows that the spawned value became
    // the base for later changes.
    EXPECT_EQ(r->gearChanges, (std::vector<std::pair<int, int>>{{5, 6}}));
}

TEST(MultiPeer, HostRefusesWritesAndRequestsFromNonOwners) {
    Cluster c;
    Peer& host = c.Add("host");
    Peer& one = c.Add("client 1");
    Peer& two = c.Add("client 2");
    ASSERT_TRUE(c.Connect());
    const uint64_t id = SpawnRider(c, 1);

    // The owner's request runs on the host with its arguments and sender.
    one.Rider(id)->SpawnPlayerServerRpc(5, 2, -1);
    ASSERT_TRUE(c.RunUntil([&] { return !host.Rider(id)->calls.empty(); }));
    // Copied, so it stays valid if the host's call list grows later.
    const TestRider::Call call = host.Rider(id)->calls[0];
    EXPECT_EQ(call.sender, 1u);
    EXPECT_EQ(call.playerId, 5u);
    EXPECT_EQ(call.motoID, 2);
    EXPECT_EQ(call.spawner, -1);

    // A non-owner's send is refused before it leaves.
    two.Rider(id)->SpawnPlayerServerRpc(6, 0, 0);
    // Checked without running the cluster, since the refusal happens inside the call.
    EXPECT_TRUE(two.w().log().Contains(LogLevel::Error, "Only the owner can invoke a ServerRpc that requires ownership!"));

    // Forged on the wire by client 2: a request and a write to client 1's rider.
    Transport* t2 = two.net->transport();
    // A request names its component by position in the object's list of networked components, so
    // the index is worked out from the host's list.
    const uint32_t component = static_cast<uint32_t>(
        std::find(host.net->FindObject(id)->networkedComponents().begin(), host.net->FindObject(id)->networkedComponents().end(),
                  host.Rider(id)) - host.net->FindObject(id)->networkedComponents().begin());
    WireWriter forgedReq;
    forgedReq.PutU8(static_cast<uint8_t>(MessageKind::Request));
    forgedReq.PutVarint(id);
    forgedReq.PutVarint(component);
    // This must be the id the rider's request is registered under; with another one the host would
    // drop the message as an unknown request and never log the ownership error.
    forgedReq.PutU32(3411413528u);
    forgedReq.PutVarint(3);
    forgedReq.PutBytes(std::vector<uint8_t>{7, 0, 0});
    // The 1 is the host as a client's transport addresses it, not client 1: client 1 uses the same
    // number further down to reach the host.
    t2->Send(1, Channel::Reliable, forgedReq.bytes());
    // The header 2 means one change, gap 0 picks slot 0, and 18 is the zigzag form of 9.
    t2->Send(1, Channel::Reliable, Forged({1, id, 2, 0, 18}, MessageKind::Variables));  // one change, slot 0: gear := 9
    // Cleared before the run in which the host handles both messages, so the errors found below
    // come from these two alone.
    host.w().log().Clear();
    c.Run(0.3);
    EXPECT_EQ(host.Rider(id)->calls.size(), 1u);
    EXPECT_TRUE(host.w().log().Contains(LogLevel::Error, "Only the owner can invoke a ServerRpc that requires ownership!"));
    EXPECT_TRUE(host.w().log().Contains(LogLevel::Error, "sender does not own the object"));
    // Drops are counted per sending client, so both forgeries show up under client 2.
    EXPECT_EQ(host.net->StatsOf(2).messagesDropped, 2u);
    for (Peer* p : {&host, &one, &two}) EXPECT_EQ(p->Rider(id)->gear.Value(), 1);

    // Requests while not listening do nothing.
    Cluster idle;
    Peer& alone = idle.Add("alone");
    TestRider* r = MakeRider(alone.w(), {}, Quaternion::Identity())->GetComponent<TestRider>();
    r->SpawnPlayerServerRpc(1, 1, 1);
    idle.Run(0.1);
    EXPECT_TRUE(r->calls.empty());
    // The missing error matters as much as the missing call: with no session running, the request
    // ends before ownership is looked at.
    EXPECT_FALSE(alone.w().log().Contains(LogLevel::Error, "Only the owner"));
}

TEST(MultiPeer, HostsOwnRequestRunsLocally) {
    Cluster c;
    Peer& host = c.Add("host");
    c.Add("client 1");
    ASSERT_TRUE(c.Connect());
    const uint64_t id = SpawnRider(c, 0);
    host.Rider(id)->SpawnPlayerServerRpc(0, 3, 1);
    c.Run(0.05);
    ASSERT_EQ(host.Rider(id)->calls.size(), 1u);
    // The handler sees the host as sender 0, its own client id, just as it would see a remote
    // client's.
    EXPECT_EQ(host.Rider(id)->calls[0].sender, 0u);
    EXPECT_EQ(host.Rider(id)->calls[0].motoID, 3);
}

TEST(MultiPeer, DespawnAndDisconnectWithEventsOnBothSides) {
    Cluster c;
    Peer& host = c.Add("host");
    Peer& one = c.Add("client 1");
    Peer& two = c.Add("client 2");
    // The id travels in the connect request, so it has to be set before connecting.
    two.net->lobbyPlayerId = "lobby-player-2";
    ASSERT_TRUE(c.Connect());
    EXPECT_EQ(host.net->LobbyPlayerIdOf(2), "lobby-player-2");
    const uint64_t hostOwned = SpawnRider(c, 0);
    const uint64_t twos = SpawnRider(c, 2);

    // A Ref turns false once its object is destroyed, which lets the test tell an object that is
    // gone from one that is merely no longer networked.
    Ref<SceneObject> copyOnOne(one.Rider(hostOwned)->sceneObject());
    host.net->FindObject(hostOwned)->Despawn();
    ASSERT_TRUE(c.RunUntil([&] { return !one.Rider(hostOwned) && !two.Rider(hostOwned); }));
    c.Run(0.05);
    EXPECT_FALSE(copyOnOne) << "the clients' copies are destroyed";

    // Despawned but kept: the objects stay on every peer, no longer networked.
    const uint64_t kept = SpawnRider(c, 0);
    Ref<SceneObject> keptOnHost(host.Rider(kept)->sceneObject());
    Ref<SceneObject> keptOnOne(one.Rider(kept)->sceneObject());
    // Passing false ends the networking but keeps the objects. The clients follow suit, and each
    // component still gets its despawn callback once.
    host.net->FindObject(kept)->Despawn(false);
    ASSERT_TRUE(c.RunUntil([&] { return !one.Rider(kept); }));
    c.Run(0.05);
    EXPECT_TRUE(keptOnHost && keptOnOne);
    EXPECT_FALSE(keptOnOne->GetComponent<NetworkedObject>()->IsSpawned());
    EXPECT_EQ(keptOnOne->GetComponent<TestRider>()->despawned, 1);

    host.net->DisconnectClient(2, "kicked");
    ASSERT_TRUE(c.RunUntil([&] { return !two.net->IsClient(); }));
    c.Run(0.2);
    EXPECT_EQ(two.net->DisconnectReason(), "kicked");
    EXPECT_NE(std::find(two.events.begin(), two.events.end(), "client stopped"), two.events.end());
    EXPECT_NE(std::find(host.events.begin(), host.events.end(), "disconnected 2"), host.events.end());
    EXPECT_EQ(host.net->ConnectedClientsIds(), (std::vector<uint64_t>{0, 1}));
    // Client 2's rider was never despawned by hand; the disconnect alone removes it, on the host
    // and on the client that remains.
    EXPECT_EQ(host.net->FindObject(twos), nullptr) << "a leaving client's objects go with it";
    EXPECT_EQ(one.net->FindObject(twos), nullptr);
    EXPECT_TRUE(one.net->IsConnectedClient());
}

TEST(MultiPeer, HostShutdownStopsServerAndClients) {
    Cluster c;
    Peer& host = c.Add("host");
    Peer& one = c.Add("client 1");
    Peer& two = c.Add("client 2");
    ASSERT_TRUE(c.Connect());
    const uint64_t id = SpawnRider(c, 1);
    Ref<SceneObject> copy(two.Rider(id)->sceneObject());
    // Drops the events from starting and connecting, so the exact list below covers the shutdown
    // alone, including its order: server first, then the host's own client.
    host.events.clear();
    host.net->Shutdown();
    EXPECT_EQ(host.events, (std::vector<std::string>{"server stopped (host)", "client stopped (host)"}));
    ASSERT_TRUE(c.RunUntil([&] { return !one.net->IsClient() && !two.net->IsClient(); }));
    c.Run(0.05);
    for (Peer* p : {&one, &two}) {
        EXPECT_NE(std::find(p->events.begin(), p->events.end(), "client stopped"), p->events.end());
        EXPECT_EQ(p->net->DisconnectReason(), "the host shut down");
    }
    EXPECT_FALSE(copy);
    EXPECT_FALSE(host.net->IsListening());
}

TEST(MultiPeer, VersionMismatchIsRefusedWithAReason) {
    Cluster c;
    Peer& host = c.Add("host");
    Peer& old = c.Add("old");
    host.net->gameVersion = "1.4.0";
    old.net->gameVersion = "1.3.9";
    // Started by hand, since this client is expected never to become connected.
    ASSERT_TRUE(host.net->StartHost());
    ASSERT_TRUE(old.net->StartClient());
    ASSERT_TRUE(c.RunUntil([&] { return !old.net->IsClient(); }));
    EXPECT_EQ(old.net->DisconnectReason(), "game version 1.3.9 is not the host's 1.4.0");
    EXPECT_TRUE(old.w().log().Contains(LogLevel::Error, "refused the connection"));
    EXPECT_EQ(host.net->ConnectedClientsIds(), (std::vector<uint64_t>{0}));
}

TEST(MultiPeer, PlayerTemplateSpawnsOnePlayerObjectPerClient) {
    Cluster c;
    Peer& host = c.Add("host");
    Peer& one = c.Add("client 1");
    // Set before connecting, so that the host's own player is spawned as well as the client's.
    host.net->playerTemplate = "Rider";
    ASSERT_TRUE(c.Connect());
    ASSERT_TRUE(c.RunUntil([&] { return one.net->GetPlayerObject(1) && one.net->GetPlayerObject(0); }));
    EXPECT_TRUE(host.net->GetPlayerObject(0)->IsLocalPlayer());
    EXPECT_TRUE(one.net->GetPlayerObject(1)->IsLocalPlayer());
    EXPECT_FALSE(one.net->GetPlayerObject(0)->IsLocalPlayer());
    EXPECT_EQ(one.net->SpawnedObjects().size(), 2u);
}

TEST(MultiPeer, SceneObjectsGetTheSameIdsEverywhere) {
    Cluster c;
    Peer& host = c.Add("host");
    Peer& one = c.Add("client 1");
    for (Peer* p : {&host, &one}) {
        // Both worlds create the signs in the same order before networking starts. That order is
        // what gives Sign A id 1 and Sign B id 2 on each peer.
        MakeRider(p->w(), {1, 0, 0}, Quaternion::Identity())->name = "Sign A";
        MakeRider(p->w(), {2, 0, 0}, Quaternion::Identity())->name = "Sign B";
    }
    ASSERT_TRUE(host.net->StartHost());
    // Index 1 is Sign B, so id 2 must show the siren on the client. It is written before the
    // client joins and so arrives as a current value.
    host.w().FindObjectsOfType<TestRider>()[1]->siren = true;
    ASSERT_TRUE(one.net->StartClient());
    ASSERT_TRUE(c.RunUntil([&] { return one.net->SpawnedObjects().size() == 2; }));
    for (uint64_t id : {1u, 2u}) EXPECT_EQ(one.Rider(id)->name(), host.Rider(id)->name());
    EXPECT_TRUE(one.Rider(2)->siren.Value());
    EXPECT_FALSE(one.Rider(1)->siren.Value());
    EXPECT_EQ(one.w().objectCount(), host.w().objectCount()) << "scene objects are matched, not duplicated";
}

TEST(MultiPeer, TickEventRunsAtTheTickRateAndCanBeUnsubscribed) {
    Cluster c;
    Peer& host = c.Add("host");
    ASSERT_TRUE(host.net->StartHost());
    int ticks = 0;
    const int sub = host.net->OnTick.Add([&](uint64_t) { ++ticks; });
    c.Run(1.0);
    // One second at 30 ticks a second; the tolerance of one allows for where the run starts and
    // ends between ticks.
    EXPECT_NEAR(ticks, 30, 1);
    host.net->OnTick.Remove(sub);
    c.Run(0.5);
    EXPECT_NEAR(ticks, 30, 1);
}

TEST(MultiPeer, InactiveRagdollRewriteWithNewVelocityStillReachesEveryPeer) {
    Cluster c;
    Peer& host = c.Add("host");
    Peer& one = c.Add("client 1");
    Peer& two = c.Add("client 2");
    ASSERT_TRUE(c.Connect());
    const uint64_t id = SpawnRider(c, 1);
    TestRider* mine = one.Rider(id);
    mine->ragdollActive = RagdollValues{true, {3, 0, 0}};
    // Each write gets its own run so that it travels as a separate change; the receivers are
    // expected to see three callbacks.
    c.Run(0.2);
    mine->ragdollActive = RagdollValues{false, {3, 0, 0}};
    c.Run(0.2);
    // Riding again, with another velocity: a change by the whole value, sent as its 1-byte form.
    mine->ragdollActive = RagdollValues{false, {7, 0, 0}};
    c.Run(0.2);
    for (Peer* p : {&host, &two}) {
        TestRider* r = p->Rider(id);
        EXPECT_EQ(r->ragdollChanges, (std::vector<std::pair<bool, bool>>{{false, true}, {true, false}, {false, false}}));
        // From here the owner holds velocity 7 and the others 3. An inactive ragdoll is sent as
        // its flag alone, so the velocity part of that write never travels.
        EXPECT_EQ(r->ragdollActive.Value().LastVelocity, (Vector3{3, 0, 0})) << "the 1-byte form keeps the receiver's velocity";
    }
    // Equal in both fields: nothing.
    mine->ragdollActive = RagdollValues{false, {7, 0, 0}};
    c.Run(0.2);
    EXPECT_EQ(two.Rider(id)->ragdollChanges.size(), 3u);
    EXPECT_EQ(mine->ragdollChanges.size(), 3u);
}

TEST(MultiPeer, StrippingANetworkedComponentFromACopyKeepsLateJoinersWhole) {
    Cluster c;
    Peer& host = c.Add("host");
    Peer& one = c.Add("client 1");
    ASSERT_TRUE(c.Connect());
    const uint64_t id = SpawnRider(c, 1);
    one.Rider(id)->gear = 4;
    ASSERT_TRUE(c.RunUntil([&] { return host.Rider(id)->gear.Value() == 4; }));
    // The host strips the rider component from its copy of client 1's vehicle (as owner-only parts are).
    host.w().Destroy(*host.Rider(id));
    c.Run(0.1);
    one.Rider(id)->gear = 5;  // arrives at a slot that no longer exists on the host: ignored there
    c.Run(0.2);
    Peer& late = c.Add("late");
    ASSERT_TRUE(late.net->StartClient());
    ASSERT_TRUE(c.RunUntil([&] { return late.Rider(id) != nullptr; }));
    // Client 1 itself is already at 5. The host ignored that change, so what it hands to a
    // newcomer is the 4 it kept when the component went.
    EXPECT_EQ(late.Rider(id)->gear.Value(), 4) << "the host's last value of the stripped component";
    // The spawn state still has to cover each component of the template; leaving out the stripped
    // one would give the late client a state that does not fit.
    EXPECT_FALSE(late.w().log().Contains(LogLevel::Error, "does not match"));
}

TEST(MultiPeer, NonFiniteValuesNeverLeaveTheirPeer) {
    Cluster c;
    Peer& host = c.Add("host");
    Peer& one = c.Add("client 1");
    Peer& two = c.Add("client 2");
    ASSERT_TRUE(c.Connect());
    const uint64_t id = SpawnRider(c, 1);
    TestRider* mine = one.Rider(id);
    const float nan = std::numeric_limits<float>::quiet_NaN();

    // The owner's own NaN stays local (with a log line); later values still arrive exactly.
    mine->speed = nan;
    // One bad component is enough to hold back the whole vector.
    mine->lastVelocity = Vector3(1, nan, 0);
    c.Run(0.2);
    EXPECT_TRUE(one.w().log().Contains(LogLevel::Error, "holds NaN or infinity"));
    mine->speed = 12.25f;
    mine->lastVelocity = Vector3(1, 2, 3);
    c.Run(0.2);
    for (Peer* p : {&host, &two}) {
        // Exact equality shows that the NaN never became the base for the next difference;
        // otherwise the sum would not come out at 12.25.
        EXPECT_EQ(p->Rider(id)->speed.Value(), 12.25f);
        EXPECT_EQ(p->Rider(id)->lastVelocity.Value(), Vector3(1, 2, 3));
    }

    // Forged past the owner's check: a float change that lands on infinity.
    WireWriter forged;
    forged.PutU8(static_cast<uint8_t>(MessageKind::Variables));
    forged.PutVarint(1);
    forged.PutVarint(id);
    forged.PutVarint(2);  // one change
    forged.PutVarint(1);  // speed
    // The difference is taken from 12.25 because that is what the host now holds; added there, it
    // gives infinity. The sender owns the rider, so the ownership check lets it through and only
    // the check of the value can stop it.
    FloatDelta::Write(forged, std::numeric_limits<float>::infinity(), 12.25f);
    one.net->transport()->Send(1, Channel::Reliable, forged.bytes());
    c.Run(0.2);
    EXPECT_EQ(host.Rider(id)->speed.Value(), 12.25f);
    EXPECT_EQ(two.Rider(id)->speed.Value(), 12.25f);
    EXPECT_GE(host.net->StatsOf(1).messagesDropped, 1u);
}

TEST(MultiPeer, RequestsWithNonFiniteArgumentsAreRefusedOnBothEnds) {
    // A request with float arguments, as the crash figure's spawn request has.
    struct Launcher : NetworkedComponent {
        std::vector<Vector3> got;
        // The handler captures this, so a Launcher must stay at the address where it was built.
        HostRequest<Vector3, Quaternion, int32_t> SpawnRagdollServerRpc{this, "SpawnRagdollServerRpc", 1471296173u,
            [this](Vector3 p, Quaternion, int32_t) { got.push_back(p); }};
    };
    Cluster d;
    Peer& h = d.Add("host");
    Peer& cl = d.Add("client 1");
    // Each peer builds its copy from its own registration, so the template has to exist on both
    // before anything is spawned.
    for (Peer* p : {&h, &cl})
        p->net->RegisterTemplate("Launcher", [](World& w, Vector3 pos, Quaternion rot) {
            SceneObject& o = w.CreateObject("Launcher");
            o.transform().SetPositionAndRotation(pos, rot);
            o.AddComponent<NetworkedObject>();
            o.AddComponent<Launcher>();
            return &o;
        });
    ASSERT_TRUE(d.Connect());
    const uint64_t lid = h.net->SpawnTemplate("Launcher", {}, Quaternion::Identity(), 1)->NetworkObjectId();
    ASSERT_TRUE(d.RunUntil([&] { return cl.net->FindObject(lid) != nullptr; }));
    Launcher* mine = cl.net->FindObject(lid)->GetComponent<Launcher>();
    Launcher* onHost = h.net->FindObject(lid)->GetComponent<Launcher>();
    const float inf = std::numeric_limits<float>::infinity();
    mine->SpawnRagdollServerRpc(Vector3(inf, 0, 0), Quaternion::Identity(), 1);
    EXPECT_TRUE(cl.w().log().Contains(LogLevel::Error, "NaN or infinite argument"));
    // Forged past the sender's check: refused on the host.
    std::vector<uint8_t> args = HostRequest<Vector3, Quaternion, int32_t>::Encode(Vector3(0, inf, 0), Quaternion::Identity(), 1);
    WireWriter w;
    w.PutU8(static_cast<uint8_t>(MessageKind::Request));
    w.PutVarint(lid);
    // Launcher is the first networked component on the object, so its index is 0.
    w.PutVarint(0);
    w.PutU32(1471296173u);
    w.PutVarint(args.size());
    w.PutBytes(args);
    cl.net->transport()->Send(1, Channel::Reliable, w.bytes());
    // A valid request after the forged one shows that the host still serves this client after
    // dropping a message.
    mine->SpawnRagdollServerRpc(Vector3(1, 2, 3), Quaternion::Identity(), 1);
    ASSERT_TRUE(d.RunUntil([&] { return !onHost->got.empty(); }));
    d.Run(0.1);
    EXPECT_EQ(onHost->got, (std::vector<Vector3>{{1, 2, 3}}));
    // Exactly one: the first call was refused on the client and never reached the host.
    EXPECT_EQ(h.net->StatsOf(1).messagesDropped, 1u);
}
