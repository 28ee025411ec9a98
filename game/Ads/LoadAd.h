#pragma once
#include <chrono>
#include <memory>
#include <string>

#include "engine/ads/AdTypes.h"
#include "engine/ads/FullScreenAd.h"
#include "engine/core/Component.h"
#include "engine/core/WorldLocal.h"
#include "engine/ui/UiEvent.h"
#include "game/Ads/AdEventLists.h"

// The app-open ad: shown when the player comes back to the game, while it is younger than 4 hours. One ad per
// World; once shown it stays spent (no further app-open ad until the game restarts).
class LoadAd : public engine::Component, public AdEventLists {
public:
    std::string _adUnitId;   ///< ad unit (a setting of the scene)


    static inline engine::WorldLocal<std::shared_ptr<engine::AppOpenAd>> _appOpenAd;
    /// When the shared ad stops being shown: kept beside the ad, since the ad outlives this component.
    static inline engine::WorldLocal<std::chrono::system_clock::time_point> _expireTime;

    /// True when the shared ad is loaded, not shown yet and younger than 4 hours.
    bool IsAdAvailable() const;

    void OnCreate() override;
    void OnStart() override;
    void OnDestroy() override;

    void LoadAppOpenAd();
    void ShowAppOpenAd();
    void OnAppStateChanged(engine::AppState state);
    void RegisterEventHandlers(const std::shared_ptr<engine::AppOpenAd>& ad);

    static void Fields(engine::FieldList<LoadAd>& f);

private:
    int appStateListener_ = 0;
};
