#pragma once
// A host and clients as Worlds in one process over a MemoryNetwork, sharing one set of content, with the
// world scene's pieces the session needs: spawn points, the per-client spawner and the vehicles it spawns.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

namespace sessiontest {

using namespace engine;

// These tests run without the room services: a call that slips through (a kick in a relay room) goes to a
// loopback port nothing listens on, never to the game's own services port.
inline int ClosedLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}
inline void UseNoServices() {
    services::ServicesOptions o;
    o.url = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort());
    o.connectTimeoutSeconds = 0.2;
    services::ServicesClient::SetDefaultOptions(o);
}

struct Peer {
    std::unique_ptr<World> world;
    NetworkManager* net = nullptr;
    World& w() { return *world; }
};

class Cluster {
public:
    MemoryNetwork memory;
    double now = 0;
    std::shared_ptr<Content> content = std::make_shared<Content>();
    std::vector<std::unique_ptr<Peer>> peers;
    std::vector<Vector3> spawnPoints{{10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}};

    Cluster() {
        UseNoServices();
        memory.SetClock([this] { return now; });
    }

    /// Adds a template from JSON text; fails the test on a content error.
    void Template(const std::string& name, const std::string& json) {
        auto r = content->AddTemplateFromString(name, json);
        ASSERT_TRUE(r.ok()) << name << ": " << r.error;
    }

    /// A peer whose scene holds the spawn points; `before` runs before anything else (stored preferences).
    Peer& Add(const std::string& name, const std::function<void(World&)>& before = nullptr) {
        auto p = std::make_unique<Peer>();
        WorldOptions o;
        o.name = name;
        o.seed = 7 + peers.size();
        o.logEcho = false;
        p->world = std::make_unique<World>(o);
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

    void Run(double seconds, double dt = 1.0 / 60.0) {
        for (double t = 0; t < seconds - 1e-9; t += dt) {
            now += dt;
            for (auto& p : peers) p->world->RunFrame(dt);
        }
    }
    bool RunUntil(const std::function<bool()>& pred, double limit = 5.0, double dt = 1.0 / 60.0) {
        for (double t = 0; t < limit; t += dt) {
            if (pred()) return true;
            Run(dt, dt);
        }
        return pred();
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
