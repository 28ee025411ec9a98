#pragma once
// A host and clients as Worlds in one process over a MemoryNetwork, sharing one set of content, with the
// world scene's pieces the session needs: spawn points, the per-client spawner and the vehicles it spawns.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/content/Content.h"
#include "engine/core/World.h"
#include "engine/net/MemoryNetwork.h"
#include "engine/net/MemoryTransport.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkedObject.h"
#include "engine/prefs/Prefs.h"
#include "engine/services/ServicesClient.h"
#include "tests/support/ClosedPort.h"
#include "tests/support/PeerLoop.h"

namespace sessiontest {

using namespace engine;

// These tests run without the room services: a call that slips through (a kick in a relay room) goes to a
// loopback port nothing listens on, never to the game's own services port.
using support::ClosedLoopbackPort;
inline void UseNoServices() {
    services::ServicesOptions o;
    o.url = support::ClosedLoopbackUrl();
    o.connectTimeoutSeconds = 0.2;
    services::ServicesClient::SetDefaultOptions(o);
}

struct Peer {
    std::unique_ptr<World> world;
    NetworkManager* net = nullptr;
    World& w() { return *world; }
};

class Cluster : public support::PeerLoop<Peer> {
public:
    std::shared_ptr<Content> content = std::make_shared<Content>();
    std::vector<Vector3> spawnPoints{{10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}};

    Cluster() { UseNoServices(); }

    /// Adds a template from JSON text; fails the test on a content error.
    void Template(const std::string& name, const std::string& json) {
        auto r = content->AddTemplateFromString(name, json);
        ASSERT_TRUE(r.ok()) << name << ": " << r.error;
    }

    /// A peer whose scene holds the spawn points; `before` runs before anything else (stored preferences).
    Peer& Add(const std::string& name, const std::function<void(World&)>& before = nullptr) {
        auto p = std::make_unique<Peer>();
        p->world = std::make_unique<World>(support::Quiet(name, 7 + peers.size()));
        World& w = *p->world;
        Content::Install(w, content);
        if (before) before(w);
        for (size_t i = 0; i < spawnPoints.size(); ++i) {
            SceneObject& s = w.CreateObject("Spawn " + std::to_string(i));
            s.tag = "Spawner";
            s.transform().SetPosition(spawnPoints[i]);
            s.transform().SetRotation(Quaternion::Euler(0, 90.0f * i, 0));
        }
        p->net = &NetworkManager::Of(w);
        p->net->SetTransport(memory.CreateTransport());
        peers.push_back(std::move(p));
        return *peers.back();
    }

    /// Starts peers[0] as host and the rest as clients; waits until all are accepted.
    bool Connect() {
        if (!peers[0]->net->StartHost()) return false;
        for (size_t i = 1; i < peers.size(); ++i)
            if (!peers[i]->net->StartClient()) return false;
        return RunUntil([this] {
            for (size_t i = 1; i < peers.size(); ++i)
                if (!peers[i]->net->IsConnectedClient()) return false;
            return true;
        });
    }
};

/// Spawned objects of a peer made from the template `name`.
inline std::vector<NetworkedObject*> ObjectsOf(Peer& p, const std::string& name) {
    std::vector<NetworkedObject*> out;
    for (NetworkedObject* o : p.net->SpawnedObjects())
        if (o->templateName == name) out.push_back(o);
    return out;
}

}  // namespace sessiontest
