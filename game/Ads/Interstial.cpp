/*
 * Loads an interstitial into a slot shared by the placements of a World, shows it from the button
 * or at start, and requests the next one when it closes or fails to open. Callbacks hold a Ref
 * instead of this and look up the live placement when they run, because the ad can outlast the
 * component that asked for it.
 */
#include "Interstial.h"

#include "AdsStartUp.h"
#include "engine/core/World.h"
#include "game/Outros Scripts/OnClick.h"

void Interstial::Fields(engine::FieldList<Interstial>& f) {
    f("_adUnitId", &Interstial::_adUnitId);
    f("isOnEditor", &Interstial::isOnEditor);
    f("showOnStart", &Interstial::showOnStart);
    f("showButton", &Interstial::showButton);
}

void Interstial::OnStart() {
    StartAdsLayer();
    OnClick(*this, showButton, [this] { ShowInterstitialAd(); });
    // Read before the flag is set below: the first start gets false and requests an ad, the second
    // gets true and may show the ad loaded meanwhile.
    const bool again = *loaded;
    if (!*loaded) LoadInterstitialAd();
    *loaded = true;
    if (showOnStart && again) ShowInterstitialAd();
}

void Interstial::LoadInterstitialAd() { Load(_adUnitId, engine::Ref<Interstial>(this)); }

void Interstial::Load(const std::string& unitId, engine::Ref<Interstial> by) {
    if (auto& ad = *_interstitialAd) {
        // The slot is emptied before the request, so a failed load leaves no old ad behind.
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
            if (auto* p = LivePlacement(by)) {
                p->RegisterEventHandlers(ad);
                p->RegisterReloadHandler(ad);
            } else {   // loaded while no scene had a placement: the next one hears it
                // The end events are left out here because ReloadWhenOver raises them itself;
                // passing true would raise them twice.
                ForwardAdEvents(*ad, by, false);
                ReloadWhenOver(ad, by);
            }
        });
}

void Interstial::ShowInterstitialAd() {
    if (isOnEditor) return;
    if (auto& ad = *_interstitialAd; ad && ad->CanShowAd()) ad->Show();
    else world().log().Error("Interstitial ad is not ready yet.");
}

void Interstial::RegisterEventHandlers(const std::shared_ptr<engine::InterstitialAd>& ad) {
    ForwardAdEvents(*ad, engine::Ref<Interstial>(this), false);
}

void Interstial::RegisterReloadHandler(const std::shared_ptr<engine::InterstitialAd>& ad) {
    ReloadWhenOver(ad, engine::Ref<Interstial>(this));
}

void Interstial::ReloadWhenOver(const std::shared_ptr<engine::InterstitialAd>& ad, engine::Ref<Interstial> by) {
    // Copied so that the listeners need not capture the ad, which would then keep itself alive.
    const std::string unitId = ad->unitId();
    ad->OnAdFullScreenContentClosed.AddListener([by, unitId] {
        auto* p = LivePlacement(by);
        // The scene hears of the closing before the next load starts.
        if (p) p->OnAdFullScreenContentClosed.Invoke();
        Load(p ? p->_adUnitId : unitId, p);
    });
    ad->OnAdFullScreenContentFailed.AddListener([by, unitId](engine::AdError e) {
        auto* p = LivePlacement(by);
        if (p) p->OnAdFullScreenContentFailed.Invoke(e);
        Load(p ? p->_adUnitId : unitId, p);
    });
}

ENGINE_COMPONENT(Interstial);
