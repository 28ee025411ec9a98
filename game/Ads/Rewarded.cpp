/*
 * Loads a rewarded ad into a shared slot, keeps the button pressable while that ad can be shown,
 * and shows it on a press. The first start in a World makes the request; later starts find the
 * flag set and use what the slot holds. A finished ad is replaced when the live placement has
 * reloadAfterShow set, or when LoadRewardedAd is called directly.
 */
#include "Rewarded.h"

#include "AdsStartUp.h"
#include "engine/core/Format.h"
#include "engine/core/World.h"
#include "game/Outros Scripts/OnClick.h"

void Rewarded::Fields(engine::FieldList<Rewarded>& f) {
    f("_adUnitId", &Rewarded::_adUnitId);
    f("showButton", &Rewarded::showButton);
    f("reloadAfterShow", &Rewarded::reloadAfterShow);
}

void Rewarded::OnStart() {
    StartAdsLayer();
    OnClick(*this, showButton, [this] { ShowRewardedAdVoid(); });
    if (!*loaded) LoadRewardedAd();
    *loaded = true;
}

void Rewarded::LoadRewardedAd() {
    if (auto& ad = *_rewardedAd) {
        // The old ad is released before the request, so the button stays disabled until the new
        // one arrives.
        ad->Destroy();
        ad.reset();
    }
    world().log().Info("Loading the rewarded ad.");
    engine::Ref<Rewarded> by(this);
    engine::AdRequest request;
    engine::RewardedAd::Load(_adUnitId, request,
        [by](std::shared_ptr<engine::RewardedAd> ad, std::optional<engine::AdError> error) {
            if (!ad || error) {
                // A load can end with neither ad nor error; listeners then get a made-up error
                // with code 0.
                const engine::AdError e = error.value_or(engine::AdError{0, "no ad", "ads"});
                engine::LogError("Rewarded ad failed to load an ad with error : " + e.ToString());
                if (auto* p = LivePlacement(by)) p->OnAdFailedToLoad.Invoke(e);
                return;
            }
            engine::LogInfo("Rewarded ad loaded with response : " + ad->GetResponseInfo().ToString());
            *_rewardedAd = ad;
            if (auto* p = LivePlacement(by)) p->RegisterEventHandlers(ad);
            else ForwardAdEvents(*ad, by, true);   // loaded while no scene had a placement: the next one hears it
        });
}

void Rewarded::OnFrame() {
    if (auto* b = showButton.get()) {
        const auto& ad = *_rewardedAd;
        // Checked every frame because the ad can arrive, or be used up, at any moment.
        b->interactable = ad && ad->CanShowAd();
    }
}

bool Rewarded::ShowRewardedAd() {
    auto& ad = *_rewardedAd;
    if (!ad || !ad->CanShowAd()) return false;
    // The callback only logs the reward; it grants nothing itself.
    ad->Show([](engine::Reward r) {
        engine::LogInfo(engine::Format("Rewarded ad rewarded the user. Type: {0}, amount: {1}.", r.type, r.amount));
    });
    return true;
}

void Rewarded::RegisterEventHandlers(const std::shared_ptr<engine::RewardedAd>& ad) {
    engine::Ref<Rewarded> by(this);
    ForwardAdEvents(*ad, by, true);
    // The scene may ask for the next ad as soon as this one is over.
    auto reload = [by] {
        // The setting is read when the ad ends, from the placement alive then, which may differ
        // from the one that loaded it.
        if (Rewarded* p = LivePlacement(by); p && p->reloadAfterShow) p->LoadRewardedAd();
    };
    ad->OnAdFullScreenContentClosed.AddListener(reload);
    ad->OnAdFullScreenContentFailed.AddListener([reload](engine::AdError) { reload(); });
}

ENGINE_COMPONENT(Rewarded);
