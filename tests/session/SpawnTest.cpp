/*
 * Runs several networked peers inside one process and checks what each of them holds after objects
 * are spawned. In the spawning tests each connected client receives a spawner object of its own,
 * which reads the stored vehicle choice and asks the host for a vehicle at one of the cluster's
 * spawn points. The tests then count vehicles, owners and positions on the peers, or send the
 * request by hand with bad arguments or from the wrong peer. The last test spawns one template for
 * two owners and compares which parts survive on each peer. Content and templates have to be set
 * up before the peers connect.
 */
#include <algorithm>
#include <set>

#include "tests/support/SessionKit.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/PlayerSpawner.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/RemoveComponents.h"

using namespace sessiontest;

namespace {

// Looked up in the log of the peer that made the call, so a refused request is recognised at its
// sender and not at the host.
const char* kSpawnerFailure = "Only the owner can invoke a ServerRpc that requires ownership!";

// Two plain vehicles and the per-client spawner object that asks for them.
void AddSpawnContent(Cluster& c) {
    c.Template("BikeA", R"({"name": "BikeA", "components": [{"type": "NetworkedObject"}, {"type": "NetworkedTransform"}]})");
    c.Template("BikeB", R"({"name": "BikeB", "components": [{"type": "NetworkedObject"}, {"type": "NetworkedTransform"}]})");
    // The position in "prefabs" is the vehicle number used by IdBike and by the request: 0 is
    // BikeA, 1 is BikeB.
    c.Template("PlayerSpawnerObj", R"({"name": "PlayerSpawnerObj", "components": [{"type": "NetworkedObject"},
        {"type": "PlayerSpawner", "fields": {"prefabs": ["@BikeA", "@BikeB"]}}]})");
}

Peer& AddSpawningPeer(Cluster& c, const std::string& name, int idBike /* -1: nothing stored */) {
    Peer& p = c.Add(name, [idBike](World& w) {
        // A negative id leaves the key absent instead of storing -1, so the spawner's default is
        // what gets tested.
        if (idBike >= 0) w.prefs().SetInt("IdBike", idBike);
    });
    p.net->playerTemplate = "PlayerSpawnerObj";
    p.net->RegisterTemplate(TemplateRef(c.content->FindTemplate("PlayerSpawnerObj"), "PlayerSpawnerObj"));
    return p;
}

// BikeA objects come first and BikeB after them, so the order says nothing about who spawned
// first. Callers go by owner id, not by index.
std::vector<NetworkedObject*> Vehicles(Peer& p) {
    std::vector<NetworkedObject*> out = ObjectsOf(p, "BikeA");
    for (NetworkedObject* o : ObjectsOf(p, "BikeB")) out.push_back(o);
    return out;
}

// A peer also holds copies of the other clients' spawners, so the owner id picks the right one.
// Gives nullptr when this peer has no spawner of that client.
PlayerSpawner* SpawnerOf(Peer& p, uint64_t clientId) {
    for (NetworkedObject* o : ObjectsOf(p, "PlayerSpawnerObj"))
        if (o->OwnerClientId() == clientId) return o->GetComponent<PlayerSpawner>();
    return nullptr;
}

}  // namespace

TEST(PlayerSpawning, EveryClientGetsExactlyOneVehicleOfItsChoiceAtASpawnPoint) {
    Cluster c;
    AddSpawnContent(c);
    Peer& host = AddSpawningPeer(c, "host", 1);
    Peer& one = AddSpawningPeer(c, "client 1", 0);
    Peer& two = AddSpawningPeer(c, "client 2", -1);   // nothing stored: vehicle 0
    ASSERT_TRUE(c.Connect());
    ASSERT_TRUE(c.RunUntil([&] {
        // Replication reaches the peers at different times, so the wait ends when the slowest one
        // has all three vehicles.
        for (auto& p : c.peers)
            if (Vehicles(*p).size() != 3) return false;
        return true;
    }));
    c.Run(2);   // the request is sent once: nothing more arrives

    // Keyed by client id, with the host as 0. The host stored 1 and gets BikeB; client 1 stored 0
    // and client 2 stored nothing, so both get BikeA.
    const std::map<uint64_t, std::string> expected{{0, "BikeB"}, {1, "BikeA"}, {2, "BikeA"}};
    for (Peer* p : {&host, &one, &two}) {
        std::vector<NetworkedObject*> vehicles = Vehicles(*p);
        ASSERT_EQ(vehicles.size(), 3u);
        std::set<uint64_t> owners;
        for (NetworkedObject* v : vehicles) {
            owners.insert(v->OwnerClientId());
            EXPECT_EQ(v->templateName, expected.at(v->OwnerClientId()));
            EXPECT_TRUE(v->IsPlayerObject());
            Vector3 at = v->transform().position();
            EXPECT_TRUE(std::any_of(c.spawnPoints.begin(), c.spawnPoints.end(),
                                    [&](Vector3 s) { return (s - at).Magnitude() < 0.05f; }))
                << "vehicle of client " << v->OwnerClientId() << " not at a spawn point";
        }
        // Three vehicles with three different owners means one each; a client with two would
        // shrink the set.
        EXPECT_EQ(owners, (std::set<uint64_t>{0, 1, 2}));
    }
    // Each client owns its own vehicle and no other.
    for (Peer* p : {&host, &one, &two}) {
        int owned = 0;
        for (NetworkedObject* v : Vehicles(*p)) owned += v->IsOwner() ? 1 : 0;
        EXPECT_EQ(owned, 1);
    }
    // Vehicles outlive a scene change: they are not bound to the scene.
    for (NetworkedObject* v : Vehicles(host)) EXPECT_FALSE(v->DestroyWithScene());
}

TEST(PlayerSpawning, SpawnPointIsDrawnFromAllPoints) {
    struct Case { size_t points; std::set<int> allowed; };
    const Case cases[] = {{1, {0}}, {2, {0, 1}}, {4, {0, 1, 2, 3}}};
    for (const Case& k : cases) {
        Cluster c;
        c.spawnPoints.resize(k.points);
        // Points lie at x = 10, 20, 30 and 40, so a vehicle's x alone tells which point it was
        // given.
        for (size_t i = 0; i < k.points; ++i) c.spawnPoints[i] = {10.0f * (i + 1), 0, 0};
        AddSpawnContent(c);
        Peer& host = AddSpawningPeer(c, "host", 0);
        ASSERT_TRUE(host.net->StartHost());
        c.Run(0.1);
        PlayerSpawner* spawner = SpawnerOf(host, 0);
        ASSERT_NE(spawner, nullptr);
        // Restarting the spawner draws again; collect which points come out.
        std::set<int> seen;
        for (int i = 0; i < 60; ++i) {
            spawner->OnStart();
            // One frame per restart lets the request be handled before the next draw. With four
            // points and even draws, 60 tries miss some point about once in eight million runs.
            c.Run(1.0 / 60);
        }
        for (NetworkedObject* v : Vehicles(host)) {
            // Reverses the layout above: x = 30 gives 3 - 1 = index 2. Rounding absorbs a small
            // offset from the point.
            int index = static_cast<int>(std::lround(v->transform().position().x / 10.0f)) - 1;
            seen.insert(index);
        }
        // Equality checks both directions: no index outside the list, and no point left undrawn.
        // It relies on the vehicles of earlier draws still being there.
        EXPECT_EQ(seen, k.allowed) << k.points << " spawn points";
    }
}

TEST(PlayerSpawning, RequestsOutsideTheHostsListsAreRefusedAndSpawnNothing) {
    Cluster c;
    AddSpawnContent(c);
    Peer& host = AddSpawningPeer(c, "host", 0);
    Peer& one = AddSpawningPeer(c, "client 1", 0);
    ASSERT_TRUE(c.Connect());
    // Both regular vehicles must exist first, or a late one would upset the count of 2 checked
    // after each refusal.
    ASSERT_TRUE(c.RunUntil([&] { return Vehicles(host).size() == 2; }));
    PlayerSpawner* mine = SpawnerOf(one, 1);
    ASSERT_NE(mine, nullptr);

    struct Case { int motoID, spawner; const char* log; };
    // Each row has one bad value, just past the end or below zero. With 2 vehicles and 4 points
    // the valid ranges are 0 to 1 and 0 to 3. The log texts differ because messages of earlier
    // rows remain in the log.
    const Case cases[] = {{2, 0, "vehicle 2 is not among the 2"}, {-1, 0, "vehicle -1 is not among"},
                          {0, 4, "spawn point 4 is not among the 4"}, {1, -3, "spawn point -3 is not among"}};
    for (const Case& k : cases) {
        // Sent through the client's own spawner, so the ownership rule is met and the host's range
        // check has to do the refusing.
        mine->SpawnPlayerServerRpc(1, k.motoID, k.spawner);
        c.Run(0.3);
        EXPECT_TRUE(host.w().log().Contains(LogLevel::Error, k.log)) << k.log;
        EXPECT_EQ(Vehicles(host).size(), 2u);
        EXPECT_EQ(Vehicles(one).size(), 2u);
    }
}

TEST(PlayerSpawning, OnlyTheSpawnersOwnerMaySendTheRequest) {
    Cluster c;
    AddSpawnContent(c);
    Peer& host = AddSpawningPeer(c, "host", 0);
    Peer& one = AddSpawningPeer(c, "client 1", 0);
    Peer& two = AddSpawningPeer(c, "client 2", 0);
    ASSERT_TRUE(c.Connect());
    ASSERT_TRUE(c.RunUntil([&] { return Vehicles(two).size() == 3; }));

    // Client 2 holds a copy of client 1's spawner and tries to use it.
    PlayerSpawner* foreign = SpawnerOf(two, 1);
    ASSERT_NE(foreign, nullptr);
    EXPECT_FALSE(foreign->IsOwner());
    // Vehicle 1 and point 0 are both valid, which leaves ownership as the reason for the refusal.
    foreign->SpawnPlayerServerRpc(2, 1, 0);
    // So does the host with a client's spawner.
    SpawnerOf(host, 1)->SpawnPlayerServerRpc(0, 1, 0);
    c.Run(0.5);
    EXPECT_TRUE(two.w().log().Contains(kSpawnerFailure));
    EXPECT_TRUE(host.w().log().Contains(kSpawnerFailure));
    for (Peer* p : {&host, &one, &two}) EXPECT_EQ(Vehicles(*p).size(), 3u);
}

namespace {
// Something only the owner's copy needs.
class OwnerOnly : public Component {};
}  // namespace
ENGINE_COMPONENT(OwnerOnly);

TEST(RemoveComponents, NonOwnersLoseTheListedPartsTheOwnerKeepsThem) {
    Cluster c;
    c.Template("Stripped", R"({"name": "Stripped", "components": [{"type": "NetworkedObject"},
        {"type": "OwnerOnly"}, {"type": "RemoveComponents", "fields": {
            "components": [{"path": "", "type": "OwnerOnly"}], "objects": ["Controls"]}}],
        "children": [{"name": "Controls"}, {"name": "Body"}]})");
    Peer& host = c.Add("host");
    Peer& one = c.Add("client 1");
    Peer& two = c.Add("client 2");
    // Each peer needs the template under the same name, since the clients build their own copies
    // of what the host spawns.
    for (auto& p : c.peers) p->net->RegisterTemplate(TemplateRef(c.content->FindTemplate("Stripped"), "Stripped"));
    ASSERT_TRUE(c.Connect());
    NetworkedObject* hostOwned = host.net->SpawnTemplate("Stripped", {}, Quaternion::Identity(), 0);
    NetworkedObject* oneOwned = host.net->SpawnTemplate("Stripped", {}, Quaternion::Identity(), 1);
    ASSERT_TRUE(hostOwned && oneOwned);
    // Object pointers belong to one world; the network id is what finds the same object on another
    // peer.
    uint64_t hostId = hostOwned->NetworkObjectId(), oneId = oneOwned->NetworkObjectId();
    ASSERT_TRUE(c.RunUntil([&] { return two.net->FindObject(oneId) && two.net->FindObject(hostId); }));
    c.Run(0.2);

    // Tells whether the listed parts are gone, and expects the component and the child to go
    // together while the unlisted "Body" stays. The object must already exist on that peer, as the
    // lookup result is used directly.
    auto stripped = [](Peer& p, uint64_t id) {
        SceneObject& o = p.net->FindObject(id)->sceneObject();
        bool component = o.GetComponent<OwnerOnly>() != nullptr;
        bool child = o.transform().Find("Controls") != nullptr;
        EXPECT_EQ(component, child);
        EXPECT_NE(o.transform().Find("Body"), nullptr);
        return !component;
    };
    EXPECT_FALSE(stripped(host, hostId));
    // The host spawned this object but does not own it, so it loses the parts as well: ownership
    // decides, not the server role.
    EXPECT_TRUE(stripped(host, oneId));
    EXPECT_FALSE(stripped(one, oneId));
    EXPECT_TRUE(stripped(one, hostId));
    EXPECT_TRUE(stripped(two, hostId));
    EXPECT_TRUE(stripped(two, oneId));
}
