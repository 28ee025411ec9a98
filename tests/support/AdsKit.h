#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "engine/ads/Ads.h"
#include "engine/ads/ScriptedAdProvider.h"
#include "engine/core/World.h"
#include "game/Ads/Banner.h"
#include "game/Ads/Interstial.h"
#include "game/Ads/LoadAd.h"
#include "game/Ads/Rewarded.h"

// A World whose scene 1 holds the four placements and scene 2 the world's two, served by a scripted provider,
// with a wall clock the test moves.
struct AdsWorld {
    engine::World world{Options()};
    engine::ScriptedAdProvider* ads = nullptr;
    bool showBetweenRounds = false;   ///< the menu's interstitial shows on a return to the menu
    std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point{} + std::chrono::hours(1000);

    static engine::WorldOptions Options() {
        engine::WorldOptions o;
        o.logEcho = false;
        return o;
    }

    AdsWorld() {
        auto p = std::make_unique<engine::ScriptedAdProvider>();
        ads = p.get();
        engine::Ads::Of(world).SetProvider(std::move(p));
        engine::Ads::Of(world).SetClock([this] { return now; });
        world.scenes().SetLoader([this](engine::World& w, int index) -> engine::Result<void> {
            if (index == 0) return engine::Ok();   // the start-up scene has no placements
            engine::SceneObject& o = w.CreateObject("Ads");
            if (index == 1) {
                auto* b = o.AddComponent<Banner>();
                b->bannerId = "menu-banner";
                o.AddComponent<Rewarded>()->_adUnitId = "menu-rewarded";
            }
            auto* i = o.AddComponent<Interstial>();
            i->_adUnitId = "between-rounds";
            i->showOnStart = index == 1 && showBetweenRounds;
            o.AddComponent<LoadAd>()->_adUnitId = "app-open";
            return engine::Ok();
        });
    }

    void Scene(int index) {
        ASSERT_TRUE(world.scenes().LoadSceneNow(world, index).ok());
        world.RunFrames(3);
    }
    template <class T>
    T* Find() { return world.FindObjectOfType<T>(); }
    int Loads(engine::AdFormat f) const { return ads->loads(f); }
    void Refocus() {
        world.SetFocus(false);
        world.RunFrames(1);
        world.SetFocus(true);
        world.RunFrames(2);
    }
};
