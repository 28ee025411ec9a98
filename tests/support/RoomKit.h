#pragma once
// Game Worlds in one process running the session against the real rodalivre-services program on loopback: each
// World has its own services client (its own anonymous player), its own world scene with SessionRelay, the
// loading overlay, the player list button and the player list labels, and records the scenes it is sent to.
// Frames advance simulated time (the 13 s heartbeat and the 30 s checker pass in a fraction of a second) while
// service calls take their real few milliseconds.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/World.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkedObject.h"
#include "engine/prefs/Prefs.h"
#include "engine/services/ServicesClient.h"
#include "engine/ui/Text.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/PlayerPanelManager.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/SessionRelay.h"
#include "tests/services/AwaitTask.h"
#include "tests/services/ServerProcess.h"

namespace roomtest {

using namespace engine;
using servicestest::Await;
using servicestest::ServerProcess;

struct RoomPeer {
    std::unique_ptr<World> world;
    std::vector<int> loads;  // scenes asked for after the world scene
    SessionRelay* relay = nullptr;
    SceneObject* loading = nullptr;
    SceneObject* listButton = nullptr;
    Text* roomName = nullptr;
    Text* roomCode = nullptr;
    bool isEditor = false;

    World& w() { return *world; }
    NetworkManager& net() { return NetworkManager::Of(*world); }
    services::ServicesClient& services() { return services::ServicesClient::For(*world); }
    std::string error() { return world->prefs().GetString("error", ""); }
    bool inMenu() const { return !loads.empty() && loads.back() == 1; }
    size_t Count(const std::string& line) const {
        size_t n = 0;
        for (const auto& [level, text] : world->log().lines)
            if (text == line) ++n;
        return n;
    }

    /// Builds the world scene (scene 2); SessionRelay starts with the first frame.
    void EnterWorld() {
        world->scenes().SetLoader([this](World& w, int index) -> Result<void> {
            if (index != 2) {
                loads.push_back(index);
                return {};
            }
            SceneObject& manager = w.CreateObject("NetworkManager");
            manager.tag = "MultiplayerObj";
            SceneObject& ui = w.CreateObject("UI");
            listButton = &w.CreateObject("PlayerListBtn", &ui.transform());
            loading = &w.CreateObject("LoadingScreen", &ui.transform());
            loading->tag = "LoadingScreen";
            loading->SetActive(false);
            SceneObject& list = w.CreateObject("PlayerList", &ui.transform());
            roomName = list.AddComponent<Text>();
            roomCode = w.CreateObject("Code", &list.transform()).AddComponent<Text>();
            PlayerPanelManager* panel = list.AddComponent<PlayerPanelManager>();
            panel->ServerName = roomName;
            panel->Code = roomCode;
            SceneObject& o = w.CreateObject("SessionRelay");
            o.AddComponent<NetworkedObject>();
            relay = o.AddComponent<SessionRelay>();
            relay->isEditor = isEditor;
            relay->loadingScreen = loading;
            relay->PlayerListBtn = listButton;
            return {};
        });
        auto r = world->scenes().LoadSceneNow(*world, 2);
        ASSERT_TRUE(r.ok()) << r.error;
    }
};

class Rooms {
public:
    explicit Rooms(std::vector<std::string> serverOptions = {}) : server(std::move(serverOptions)) {
        services::ServicesOptions o;
        o.url = server.url();
        o.requestTimeoutSeconds = 3;
        o.connectTimeoutSeconds = 1;
        services::ServicesClient::SetDefaultOptions(o);
        WorldOptions wo;
        wo.name = "tester";
        wo.logEcho = false;
        tester = std::make_unique<World>(wo);
        EXPECT_TRUE(Await(*tester, testerServices().SignInAnonymously()).ok());
    }

    ServerProcess server;
    std::unique_ptr<World> tester;  // a player outside the rooms, for queries and room records made by hand
    std::vector<std::unique_ptr<RoomPeer>> peers;
    services::ServicesClient& testerServices() { return services::ServicesClient::For(*tester); }

    /// A peer whose stored preferences `before` sets; call EnterWorld() on it to start its session.
    RoomPeer& Add(const std::string& name, const std::function<void(Prefs&)>& before = nullptr) {
        auto p = std::make_unique<RoomPeer>();
        WorldOptions o;
        o.name = name;
        o.logEcho = false;
        o.seed = 3 + peers.size();
        p->world = std::make_unique<World>(o);
        if (before) before(p->world->prefs());
        peers.push_back(std::move(p));
        return *peers.back();
    }

    /// Simulated seconds for every peer; each frame also gives the services and the relay a little real time.
    void Run(double seconds, double dt = 1.0 / 30.0) {
        for (double t = 0; t < seconds - 1e-9; t += dt) Frame(dt);
    }
    bool RunUntil(const std::function<bool()>& pred, double limitSeconds = 20, double dt = 1.0 / 30.0) {
        for (double t = 0; t < limitSeconds; t += dt) {
            if (pred()) return true;
            Frame(dt);
        }
        return pred();
    }
    /// The same for at most limitSeconds of real time, a frame of dt every 15 ms (the relay's timeouts are real
    /// time; a dt above 1/60 lets simulated time run ahead).
    bool RunUntilRealtime(const std::function<bool()>& pred, double limitSeconds = 10, double dt = 1.0 / 60.0) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
        while (std::chrono::steady_clock::now() < end) {
            if (pred()) return true;
            Frame(dt);
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        return pred();
    }

private:
    void Frame(double dt) {
        for (auto& p : peers) p->world->RunFrame(dt);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
};

/// Stores what the hosting form stores.
inline std::function<void(Prefs&)> Hosting(const std::string& name, int capacity, bool isPrivate = false) {
    return [=](Prefs& p) {
        p.SetInt("Mode", 0);
        p.SetString("LobbyName", name);
        p.SetInt("LobbyMaxPlayers", capacity);
        p.SetInt("IsPrivate", isPrivate ? 1 : 0);
    };
}
/// Stores what a room list entry (mode 1) or the join-by-code form (mode 3) stores.
inline std::function<void(Prefs&)> Joining(int mode, const std::string& id) {
    return [=](Prefs& p) {
        p.SetInt("Mode", mode);
        p.SetString("ID", id);
    };
}

}  // namespace roomtest
