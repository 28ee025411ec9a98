#pragma once
// A menu World for the menu tests: the game's real content, stored preferences in memory, and a scene loader that
// records which scene the menus asked for instead of building it.
#include <chrono>
#include <functional>
#include <stdexcept>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/content/Content.h"
#include "engine/core/World.h"
#include "engine/prefs/Prefs.h"
#include "engine/services/ServicesClient.h"
#include "engine/ui/Text.h"
#include "tests/support/ClosedPort.h"
#include "tests/support/Scenario.h"

namespace menutest {

using namespace engine;

inline std::shared_ptr<const Content> GameContent() {
    if (!support::GameContent()) throw std::runtime_error(support::GameContentError());
    return support::GameContent();
}

struct MenuWorld {
    std::unique_ptr<World> world;
    std::vector<int> loads;  ///< scenes asked for, in order

    explicit MenuWorld(bool recordLoads = true, const std::function<void(World&)>& before = nullptr) {
        world = std::make_unique<World>(support::Quiet("menu", 3));
        Content::Install(*world, GameContent());
        if (recordLoads)
            world->scenes().SetLoader([this](World&, int index) -> Result<void> {
                loads.push_back(index);
                return Ok();
            });
        if (before) before(*world);
    }
    World& w() { return *world; }
    Prefs& prefs() { return world->prefs(); }

    /// Loads a scene of the real content (the recording loader is not used for it).
    void LoadRealScene(int index) {
        auto r = GameContent()->LoadScene(*world, index);
        ASSERT_TRUE(r.ok()) << r.error;
    }
    /// Simulated frames; each also sleeps a little so service calls on worker threads come back.
    void Run(double seconds, double dt = 1.0 / 60.0, int sleepMs = 0) {
        for (double t = 0; t < seconds - 1e-9; t += dt) {
            world->RunFrame(dt);
            if (sleepMs) std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
        }
    }
    /// Runs frames (with real pauses for the services) until pred holds; false after about limit real seconds.
    bool RunUntil(const std::function<bool()>& pred, double limit = 8.0) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
        while (std::chrono::steady_clock::now() < end) {
            if (pred()) return true;
            world->RunFrame(1.0 / 60.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return pred();
    }
    /// A text label on a fresh object (the menus read their inputs as labels).
    Text* Label(const std::string& name, const std::string& text) {
        SceneObject& o = world->CreateObject(name);
        auto* t = o.AddComponent<Text>();
        t->text = text;
        return t;
    }
};

/// An object by path from its root object's name, active or not ("UI/ConsentPopup/Window/Accept").
inline SceneObject* Obj(World& w, std::string_view path) {
    const size_t slash = path.find('/');
    const std::string_view root = path.substr(0, slash);
    for (SceneObject* r : w.roots()) {
        if (r->name != root || r->destroyPending()) continue;
        if (slash == std::string_view::npos) return r;
        if (Transform* t = r->transform().Find(path.substr(slash + 1))) return &t->sceneObject();
    }
    return nullptr;
}

// Services nobody answers on: a loopback port the OS just handed out and closed again.
inline void NoServices() {
    engine::services::ServicesOptions o;
    o.url = support::ClosedLoopbackUrl();
    o.connectTimeoutSeconds = 0.2;
    o.requestTimeoutSeconds = 0.5;
    engine::services::ServicesClient::SetDefaultOptions(o);
}

/// Typed text as the input shows it: followed by the end mark U+200B.
inline std::string Shown(const std::string& typed) { return typed + "\xE2\x80\x8B"; }

}  // namespace menutest
