// The game's host requests checked against their sender: a client asks for its own vehicle and its own
// crash figures, one of each, however many requests it sends and whatever their arguments name.
#include <gtest/gtest.h>

#include "tests/support/CrashKit.h"
#include "tests/support/SessionKit.h"
#include "engine/net/NetworkedObject.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/PlayerSpawner.h"
#include "game/Física/Scripts/MotoRagdollJointImitation.h"

namespace {

using namespace engine;

void AddSpawnContent(sessiontest::Cluster& c) {
    c.Template("BikeA", R"({"name": "BikeA", "components": [{"type": "NetworkedObject"}, {"type": "NetworkedTransform"}]})");
    c.Template("PlayerSpawnerObj", R"({"name": "PlayerSpawnerObj", "components": [{"type": "NetworkedObject"},
        {"type": "PlayerSpawner", "fields": {"prefabs": ["@BikeA"]}}]})");
}

sessiontest::Peer& AddSpawningPeer(sessiontest::Cluster& c, const std::string& name) {
    sessiontest::Peer& p = c.Add(name);
    p.net->playerTemplate = "PlayerSpawnerObj";
    p.net->RegisterTemplate(TemplateRef(c.content->FindTemplate("PlayerSpawnerObj"), "PlayerSpawnerObj"));
    return p;
}

PlayerSpawner* SpawnerOf(sessiontest::Peer& p, uint64_t clientId) {
    for (NetworkedObject* o : sessiontest::ObjectsOf(p, "PlayerSpawnerObj"))
        if (o->OwnerClientId() == clientId) return o->GetComponent<PlayerSpawner>();
    return nullptr;
}

std::map<uint64_t, int> VehiclesByOwner(sessiontest::Peer& p) {
    std::map<uint64_t, int> n;
    for (NetworkedObject* o : sessiontest::ObjectsOf(p, "BikeA")) n[o->OwnerClientId()]++;
    return n;
}

int FiguresOf(crashkit::Peer& p, uint64_t owner) {
    int n = 0;
    for (auto* f : p.w().FindObjectsOfType<MotoRagdollJointImitation>(true))
        if (auto* o = f->GetComponent<NetworkedObject>(); o && o->IsSpawned()) n += o->OwnerClientId() == owner;
    return n;
}

}  // namespace

TEST(GameRequests, ASpawnRequestMakesTheSendersVehicleWhateverIdItNames) {
    sessiontest::Cluster c;
    AddSpawnContent(c);
    sessiontest::Peer& host = AddSpawningPeer(c, "host");
    sessiontest::Peer& one = AddSpawningPeer(c, "client 1");
    ASSERT_TRUE(c.Connect());
    ASSERT_TRUE(c.RunUntil([&] { return VehiclesByOwner(host).size() == 2; }));
    NetworkedObject* hostsOwn = host.net->GetPlayerObject(0);

    // Client 1 drops its vehicle and asks again, naming the host as the player.
    for (NetworkedObject* o : sessiontest::ObjectsOf(host, "BikeA"))
        if (o->OwnerClientId() == 1) o->Despawn(true);
    c.Run(0.2);
    SpawnerOf(one, 1)->SpawnPlayerServerRpc(0, 0, 0);
    ASSERT_TRUE(c.RunUntil([&] { return VehiclesByOwner(host)[1] == 1; }));
    EXPECT_EQ(VehiclesByOwner(host), (std::map<uint64_t, int>{{0, 1}, {1, 1}}));
    EXPECT_EQ(host.net->GetPlayerObject(0), hostsOwn);
    EXPECT_EQ(host.net->GetPlayerObject(1)->templateName, "BikeA");
}

TEST(GameRequests, OneVehicleAClientHoweverManyRequests) {
    struct Case { const char* what; int threshold; double burst; bool staysConnected; };
    const Case cases[] = {
        {"every request within budget: each extra one refused and counted", 100000, 100000, true},
        {"the usual limits: the flood ends in a disconnect", 25, 20, false},
    };
    for (const Case& k : cases) {
        sessiontest::Cluster c;
        AddSpawnContent(c);
        sessiontest::Peer& host = AddSpawningPeer(c, "host");
        sessiontest::Peer& one = AddSpawningPeer(c, "client 1");
        ASSERT_TRUE(c.Connect());
        ASSERT_TRUE(c.RunUntil([&] { return VehiclesByOwner(host).size() == 2; }));
        host.net->garbageThreshold = k.threshold;
        host.net->requestBurst = k.burst;
        const NetworkStats before = host.net->StatsOf(1);
        PlayerSpawner* mine = SpawnerOf(one, 1);
        for (int i = 0; i < 1000; ++i) mine->SpawnPlayerServerRpc(uint64_t(i % 3), 0, 0);
        c.Run(0.5);
        EXPECT_LE(VehiclesByOwner(host)[1], 1) << k.what;
        EXPECT_EQ(VehiclesByOwner(host)[0], 1) << k.what;
        EXPECT_EQ(one.net->IsConnectedClient(), k.staysConnected) << k.what;
        if (k.staysConnected) {
            EXPECT_EQ(host.net->StatsOf(1).messagesDropped - before.messagesDropped, 1000u) << k.what;
            EXPECT_TRUE(host.w().log().Contains(LogLevel::Error, "has a vehicle already")) << k.what;
        }
    }
}

TEST(GameRequests, ARiderHasOneSetOfCrashFiguresAndRemovesOnlyItsOwn) {
    crashkit::Room room(2);
    room.Spawn(1);
    room.Spawn(2, {5, 1, 0});
    room.host().net->garbageThreshold = 100000;  // the budget lets a burst of them through, every one replacing the last
    MotoStatus* mine = room.peer(1).StatusOf(1);
    MotoStatus* theirs = room.peer(2).StatusOf(2);
    theirs->SpawnRagdollServerRpc(Vector3{5, 1, 0}, Quaternion::Identity(), int32_t(2));
    for (int i = 0; i < 1000; ++i) mine->SpawnRagdollServerRpc(Vector3{float(i % 7), 1, 0}, Quaternion::Identity(), int32_t(1));
    room.Steps(20);
    EXPECT_EQ(FiguresOf(room.host(), 1), 1);
    EXPECT_EQ(FiguresOf(room.host(), 2), 1);

    // Client 1 names client 2's figures: refused and counted, they stay.
    const uint64_t dropped = room.host().net->StatsOf(1).messagesDropped;
    mine->DespawnRagdollServerRpc(int32_t(2));
    room.Steps(10);
    EXPECT_EQ(FiguresOf(room.host(), 2), 1);
    EXPECT_EQ(FiguresOf(room.peer(2), 2), 1);
    EXPECT_EQ(room.host().net->StatsOf(1).messagesDropped, dropped + 1);
    // Its own go.
    mine->DespawnRagdollServerRpc(int32_t(1));
    ASSERT_TRUE(room.StepUntil([&] { return FiguresOf(room.host(), 1) == 0; }));
    EXPECT_EQ(FiguresOf(room.host(), 2), 1);
}
