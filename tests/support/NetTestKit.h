#pragma once
// Host and clients as Worlds in one process, over a MemoryNetwork whose clock is the simulated time.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/World.h"
#include "engine/net/ColorIndex.h"
#include "engine/net/HostRequest.h"
#include "engine/net/MemoryTransport.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkedComponent.h"
#include "engine/net/NetworkedObject.h"
#include "engine/net/NetworkedTransform.h"
#include "engine/net/RagdollValues.h"
#include "engine/net/Replicated.h"
#include "tests/support/PeerLoop.h"

namespace nettest {

using namespace engine;

// A vehicle-like networked component with one variable of each kind and one host request.
class TestRider : public NetworkedComponent {
public:
    Replicated<int> gear{this, "gear", 1};
    Replicated<float> speed{this, "speed", 0.0f};
    Replicated<bool> siren{this, "siren", false};
    Replicated<Vector3> lastVelocity{this, "NVlastVelocity"};
    Replicated<Color> paint{this, "paint", Color(1, 1, 1, 1)};
    Replicated<FixedText32> playerName{this, "playerName"};
    Replicated<FixedText512> chat{this, "chat"};
    Replicated<RagdollValues> ragdollActive{this, "ragdollActive"};
    Replicated<ColorIndex> slot{this, "slot"};

    struct Call { uint64_t sender; uint64_t playerId; int motoID; int spawner; };
    std::vector<Call> calls;
    HostRequest<uint64_t, int, int> SpawnPlayerServerRpc{this, "SpawnPlayerServerRpc", 3411413528u,
        [this](uint64_t p, int m, int s) { calls.push_back({networkManager().RequestSender(), p, m, s}); }};

    std::vector<std::pair<int, int>> gearChanges;
    std::vector<std::pair<bool, bool>> ragdollChanges;
    int spawned = 0, despawned = 0;

    void OnCreate() override {
        gear.OnValueChanged([this](int a, int b) { gearChanges.push_back({a, b}); });
        ragdollActive.OnValueChanged([this](const RagdollValues& a, const RagdollValues& b) {
            ragdollChanges.push_back({a.IsActive, b.IsActive});
        });
    }
    void OnNetworkSpawn() override { ++spawned; }
    void OnNetworkDespawn() override { ++despawned; }
};

inline SceneObject* MakeRider(World& w, Vector3 p, Quaternion r) {
    SceneObject& o = w.CreateObject("Rider");
    o.transform().SetPositionAndRotation(p, r);
    o.AddComponent<NetworkedObject>();
    o.AddComponent<NetworkedTransform>();
    o.AddComponent<TestRider>();
    return &o;
}

struct Peer {
    std::vector<std::string> events;  // before the World, which may still report while it goes
    std::unique_ptr<World> world;
    NetworkManager* net = nullptr;
    World& w() { return *world; }
    /// This peer's copy of a networked object (nullptr when it has none).
    TestRider* Rider(uint64_t id) {
        NetworkedObject* o = net->FindObject(id);
        return o ? o->GetComponent<TestRider>() : nullptr;
    }
};

class Cluster : public support::PeerLoop<Peer> {
public:
    Peer& Add(const std::string& name, std::unique_ptr<Transport> transport = nullptr) {
        auto p = std::make_unique<Peer>();
        WorldOptions o;
        o.name = name;
        o.seed = 1;
        o.logEcho = getenv("NET_LOG") != nullptr;
        p->world = std::make_unique<World>(o);
        p->net = &NetworkManager::Of(*p->world);
        p->net->SetTransport(transport ? std::move(transport) : std::unique_ptr<Transport>(memory.CreateTransport()));
        p->net->RegisterTemplate("Rider", &MakeRider);
        Peer* raw = p.get();
        raw->net->OnServerStopped.Add([raw](bool h) { raw->events.push_back(h ? "server stopped (host)" : "server stopped"); });
        raw->net->OnClientStopped.Add([raw](bool h) { raw->events.push_back(h ? "client stopped (host)" : "client stopped"); });
        raw->net->OnClientStarted.Add([raw] { raw->events.push_back("client started"); });
        raw->net->OnClientConnected.Add([raw](uint64_t id) { raw->events.push_back("connected " + std::to_string(id)); });
        raw->net->OnClientDisconnected.Add([raw](uint64_t id) { raw->events.push_back("disconnected " + std::to_string(id)); });
        peers.push_back(std::move(p));
        return *raw;
    }

    /// Over real sockets: frames of 1/60 s with a 1 ms real pause until pred holds (at most `frames`); true when it did.
    bool RunUntilRealtime(const std::function<bool()>& pred, int frames = 3000) {
        for (int i = 0; i < frames; ++i) {
            if (pred()) return true;
            Run(1.0 / 60.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return pred();
    }
    /// Starts peers[0] as host and the rest as clients one after the other (so peers[i] is client i).
    bool Connect() {
        if (!peers[0]->net->StartHost()) return false;
        for (size_t i = 1; i < peers.size(); ++i) {
            NetworkManager* n = peers[i]->net;
            if (!n->StartClient() || !RunUntil([n] { return n->IsConnectedClient(); })) return false;
        }
        return true;
    }
};

/// Spawns a rider on the host (peers[0]) owned by `owner` and waits until every listening peer has its copy.
inline uint64_t SpawnRider(Cluster& c, uint64_t owner, Vector3 at = {0, 0, 0}) {
    NetworkedObject* obj = c.peers[0]->net->SpawnTemplate("Rider", at, Quaternion::Identity(), owner);
    EXPECT_NE(obj, nullptr);
    if (!obj) return 0;
    const uint64_t id = obj->NetworkObjectId();
    EXPECT_TRUE(c.RunUntil([&] {
        for (auto& p : c.peers)
            if (p->net->IsListening() && !p->Rider(id)) return false;
        return true;
    }));
    return id;
}

}  // namespace nettest
