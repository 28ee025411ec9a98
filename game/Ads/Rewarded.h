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

// A full-screen ad the player chooses to watch for a reward. One ad per World; once shown it stays spent until
// LoadRewardedAd is called again. The reward itself is wired in the scene to the event lists.
class Rewarded : public engine::Component, public AdEventLists {
public:
    std::string _adUnitId;                    ///< ad unit (a setting of the scene)
    engine::Ref<engine::Button> showButton;   ///< optional button that shows the ad; pressable while one is ready
    bool reloadAfterShow = false;             ///< scene wiring: load the next ad once this one closed or failed to open

    engine::UiEvent<> select;                 ///< for the scene's own wiring; the component never raises it
    engine::UiEvent<engine::AdError> OnAdFailedToLoad;

    static inline engine::WorldLocal<std::shared_ptr<engine::RewardedAd>> _rewardedAd;
    static inline engine::WorldLocal<bool> loaded{false};

    void OnStart() override;
    void OnFrame() override;

    void LoadRewardedAd();
    /// Shows the loaded ad; false when none is loaded or it was shown already.
    bool ShowRewardedAd();
    void ShowRewardedAdVoid() { ShowRewardedAd(); }
    void RegisterEventHandlers(const std::shared_ptr<engine::RewardedAd>& ad);

    static void Fields(engine::FieldList<Rewarded>& f);
};
