#include "Interstial.h"

#include "AdsStartUp.h"
#include "engine/core/World.h"

namespace {
// The shared ad outlives the placement that loaded it: its events go to that placement while it lives, else to
// the scene's current one.
Interstial* Live(const engine::Ref<Interstial>& by) {
    if (auto* p = by.get()) return p;
    engine::World* w = engine::World::Current();
    return w ? w->FindObjectOfType<Interstial>() : nullptr;
}
}  // namespace

void Interstial::Fields(engine::FieldList<Interstial>& f) {
    f("_adUnitId", &Interstial::_adUnitId);
    f("isOnEditor", &Interstial::isOnEditor);
    f("showOnStart", &Interstial::showOnStart);
    f("showButton", &Interstial::showButton);
}

void Interstial::OnStart() {
    StartAdsLayer();
    if (auto* b = showButton.get()) b->onClick.AddListener([this] { ShowInterstitialAd(); });
    const bool again = *loaded;
    if (!*loaded) LoadInterstitialAd();
    *loaded = true;
    if (showOnStart && again) ShowInterstitialAd();
}

void Interstial::LoadInterstitialAd() { Load(_adUnitId, engine::Ref<Interstial>(this)); }

void Interstial::Load(const std::string& unitId, engine::Ref<Interstial> by) {
    if (auto& ad = *_interstitialAd) {
        ad->Destroy();
        ad.reset();
    }
    engine::LogInfo("Loading the interstitial ad.");
    engine::AdRequest request;
    engine::InterstitialAd::Load(unitId, request,
        [by](std::shared_ptr<engine::InterstitialAd> ad, std::optional<engine::AdError> error) {
            if (!ad || error) {
                engine::LogError("interstitial ad failed to load an ad with error : " +
                                 (error ? error->ToString() : std::string("no ad")));
                return;
            }
            engine::LogInfo("Interstitial ad loaded with response : " + ad->GetResponseInfo().ToString());
            *_interstitialAd = ad;
            if (auto* p = Live(by)) {
                p->RegisterEventHandlers(ad);
                p->RegisterReloadHandler(ad);
            }
        });
}

void Interstial::ShowInterstitialAd() {
    if (isOnEditor) return;
    if (auto& ad = *_interstitialAd; ad && ad->CanShowAd()) ad->Show();
    else world().log().Error("Interstitial ad is not ready yet.");
}

void Interstial::RegisterEventHandlers(const std::shared_ptr<engine::InterstitialAd>& ad) {
    engine::Ref<Interstial> by(this);
    ad->OnAdPaid.AddListener([by](engine::AdValue v) { if (auto* p = Live(by)) p->OnAdPaid.Invoke(v); });
    ad->OnAdImpressionRecorded.AddListener([by] { if (auto* p = Live(by)) p->OnAdImpressionRecorded.Invoke(); });
    ad->OnAdClicked.AddListener([by] { if (auto* p = Live(by)) p->OnAdClicked.Invoke(); });
    ad->OnAdFullScreenContentOpened.AddListener([by] { if (auto* p = Live(by)) p->OnAdFullScreenContentOpened.Invoke(); });
}

void Interstial::RegisterReloadHandler(const std::shared_ptr<engine::InterstitialAd>& ad) {
    engine::Ref<Interstial> by(this);
    const std::string unitId = ad->unitId();
    ad->OnAdFullScreenContentClosed.AddListener([by, unitId] {
        auto* p = Live(by);
        if (p) p->OnAdFullScreenContentClosed.Invoke();
        Load(p ? p->_adUnitId : unitId, p);
    });
    ad->OnAdFullScreenContentFailed.AddListener([by, unitId](engine::AdError e) {
        auto* p = Live(by);
        if (p) p->OnAdFullScreenContentFailed.Invoke(e);
        Load(p ? p->_adUnitId : unitId, p);
    });
}

ENGINE_COMPONENT(Interstial);
