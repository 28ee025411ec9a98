#include "Rewarded.h"

#include "AdsStartUp.h"
#include "engine/core/Format.h"
#include "engine/core/World.h"

namespace {
// The shared ad outlives the placement that loaded it: its events go to that placement while it lives, else to
// the scene's current one.
Rewarded* Live(const engine::Ref<Rewarded>& by) {
    if (auto* p = by.get()) return p;
    engine::World* w = engine::World::Current();
    return w ? w->FindObjectOfType<Rewarded>() : nullptr;
}
}  // namespace

void Rewarded::Fields(engine::FieldList<Rewarded>& f) {
    f("_adUnitId", &Rewarded::_adUnitId);
    f("showButton", &Rewarded::showButton);
    f("reloadAfterShow", &Rewarded::reloadAfterShow);
}

void Rewarded::OnStart() {
    StartAdsLayer();
    if (auto* b = showButton.get()) b->onClick.AddListener([this] { ShowRewardedAdVoid(); });
    if (!*loaded) LoadRewardedAd();
    *loaded = true;
}

void Rewarded::LoadRewardedAd() {
    if (auto& ad = *_rewardedAd) {
        ad->Destroy();
        ad.reset();
    }
    world().log().Info("Loading the rewarded ad.");
    engine::Ref<Rewarded> by(this);
    engine::AdRequest request;
    engine::RewardedAd::Load(_adUnitId, request,
        [by](std::shared_ptr<engine::RewardedAd> ad, std::optional<engine::AdError> error) {
            if (!ad || error) {
                const engine::AdError e = error.value_or(engine::AdError{0, "no ad", "ads"});
                engine::LogError("Rewarded ad failed to load an ad with error : " + e.ToString());
                if (auto* p = Live(by)) p->OnAdFailedToLoad.Invoke(e);
                return;
            }
            engine::LogInfo("Rewarded ad loaded with response : " + ad->GetResponseInfo().ToString());
            *_rewardedAd = ad;
            if (auto* p = Live(by)) p->RegisterEventHandlers(ad);
        });
}

void Rewarded::OnFrame() {
    if (auto* b = showButton.get()) {
        const auto& ad = *_rewardedAd;
        b->interactable = ad && ad->CanShowAd();
    }
}

bool Rewarded::ShowRewardedAd() {
    auto& ad = *_rewardedAd;
    if (!ad || !ad->CanShowAd()) return false;
    ad->Show([](engine::Reward r) {
        engine::LogInfo(engine::Format("Rewarded ad rewarded the user. Type: {0}, amount: {1}.", r.type, r.amount));
    });
    return true;
}

void Rewarded::RegisterEventHandlers(const std::shared_ptr<engine::RewardedAd>& ad) {
    engine::Ref<Rewarded> by(this);
    ad->OnAdPaid.AddListener([by](engine::AdValue v) { if (auto* p = Live(by)) p->OnAdPaid.Invoke(v); });
    ad->OnAdImpressionRecorded.AddListener([by] { if (auto* p = Live(by)) p->OnAdImpressionRecorded.Invoke(); });
    ad->OnAdClicked.AddListener([by] { if (auto* p = Live(by)) p->OnAdClicked.Invoke(); });
    ad->OnAdFullScreenContentOpened.AddListener([by] { if (auto* p = Live(by)) p->OnAdFullScreenContentOpened.Invoke(); });
    ad->OnAdFullScreenContentClosed.AddListener([by] {
        if (auto* p = Live(by)) {
            p->OnAdFullScreenContentClosed.Invoke();
            if (p->reloadAfterShow) p->LoadRewardedAd();
        }
    });
    ad->OnAdFullScreenContentFailed.AddListener([by](engine::AdError e) {
        if (auto* p = Live(by)) {
            p->OnAdFullScreenContentFailed.Invoke(e);
            if (p->reloadAfterShow) p->LoadRewardedAd();
        }
    });
}

ENGINE_COMPONENT(Rewarded);
