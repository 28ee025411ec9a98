/*
 * Loads an app-open ad into a shared slot, with its expiry time beside it, and shows it when the
 * app returns to the foreground. The state listener lives from OnCreate to OnDestroy, while the ad
 * and its expiry stay in the World for the next component. Once loaded, the ad's events go to
 * whichever placement is alive when they fire.
 */
#include "LoadAd.h"

#include "AdsStartUp.h"
#include "engine/ads/Ads.h"
#include "engine/core/Format.h"
#include "engine/core/World.h"

namespace {
constexpr auto AdLifetime = std::chrono::hours(4);
}  // namespace

void LoadAd::Fields(engine::FieldList<LoadAd>& f) { f("_adUnitId", &LoadAd::_adUnitId); }

void LoadAd::OnCreate() {
    // The listener captures this, so its id is kept for OnDestroy to remove it before the
    // component goes away.
    appStateListener_ = engine::Ads::Of(world()).AppStateChanged.AddListener(
        [this](engine::AppState s) { OnAppStateChanged(s); });
}

void LoadAd::OnDestroy() {
    if (appStateListener_) engine::Ads::Of(world()).AppStateChanged.RemoveListener(appStateListener_);
    appStateListener_ = 0;
}

void LoadAd::OnStart() {
    StartAdsLayer();
    // A spent or expired ad still fills the slot, so a later start requests one only if the slot
    // is empty.
    if (!*_appOpenAd) LoadAppOpenAd();
}

bool LoadAd::IsAdAvailable() const {
    const auto& ad = *_appOpenAd;
    // An ad loaded at 10:00 expires at 14:00: it is available at 13:59 but no longer at 14:00
    // exactly.
    return ad && ad->CanShowAd() && engine::Ads::Of(world()).Now() < *_expireTime;
}

void LoadAd::LoadAppOpenAd() {
    if (auto& ad = *_appOpenAd) {
        ad->Destroy();
        ad.reset();
    }
    engine::Ref<LoadAd> by(this);
    engine::World* w = &world();
    engine::AdRequest request;
    engine::AppOpenAd::Load(_adUnitId, request,
        [by, w](std::shared_ptr<engine::AppOpenAd> ad, std::optional<engine::AdError> error) {
            if (!ad || error) {
                w->log().Error("AdLoad failed, error: " + (error ? error->ToString() : std::string("no ad")));
                return;
            }
            w->log().Info(engine::Format("loaded ad, response: {0}", ad->GetResponseInfo().ToString()));
            *_expireTime = engine::Ads::Of(*w).Now() + AdLifetime;
            *_appOpenAd = ad;
            if (auto* p = LivePlacement(by)) p->RegisterEventHandlers(ad);
            else ForwardAdEvents(*ad, by, true);   // loaded while no scene had a placement: the next one hears it
        });
}

void LoadAd::OnAppStateChanged(engine::AppState state) {
    world().log().Info(std::string("App State changed to : ") + engine::AppStateName(state));
    if (state == engine::AppState::Foreground && IsAdAvailable()) ShowAppOpenAd();
}

// Age is not tested here; OnAppStateChanged checks it through IsAdAvailable before calling.
void LoadAd::ShowAppOpenAd() {
    if (auto& ad = *_appOpenAd; ad && ad->CanShowAd()) ad->Show();
    else world().log().Error("App open ad is not ready yet.");
}

void LoadAd::RegisterEventHandlers(const std::shared_ptr<engine::AppOpenAd>& ad) {
    ForwardAdEvents(*ad, engine::Ref<LoadAd>(this), true);
}

ENGINE_COMPONENT(LoadAd);
