#pragma once
#include <memory>
#include <string>

#include "engine/ads/FullScreenAd.h"
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/WorldLocal.h"
#include "engine/ui/Button.h"
#include "engine/ui/UiEvent.h"
#include "game/Ads/AdEventLists.h"

// A full-screen ad between rounds. One ad is kept per World and reloaded after each showing; menus built again
// after a round do not load it a second time.
class Interstial : public engine::Component, public AdEventLists {
public:
    std::string _adUnitId;          ///< ad unit (a setting of the scene)
    bool isOnEditor = false;        ///< true: showing is skipped
    bool showOnStart = false;       ///< show the ad loaded on an earlier visit when this scene starts again
    engine::Ref<engine::Button> showButton;   ///< optional button that shows the ad


    static inline engine::WorldLocal<std::shared_ptr<engine::InterstitialAd>> _interstitialAd;
    static inline engine::WorldLocal<bool> loaded{false};

    void OnStart() override;

    void LoadInterstitialAd();
    void ShowInterstitialAd();
    void RegisterEventHandlers(const std::shared_ptr<engine::InterstitialAd>& ad);
    void RegisterReloadHandler(const std::shared_ptr<engine::InterstitialAd>& ad);

    static void Fields(engine::FieldList<Interstial>& f);

private:
    static void Load(const std::string& unitId, engine::Ref<Interstial> by);
    static void ReloadWhenOver(const std::shared_ptr<engine::InterstitialAd>& ad, engine::Ref<Interstial> by);
};
