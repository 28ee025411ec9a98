/*
 * Starts the ad layer, then creates a banner view and loads an ad into it when the component
 * starts; the view is destroyed with the component. Creating a view first destroys the one already
 * held.
 */
#include "Banner.h"

#include "AdsStartUp.h"
#include "engine/core/World.h"

void Banner::Fields(engine::FieldList<Banner>& f) {
    f("bannerId", &Banner::bannerId);
    f("bannerPosition", &Banner::bannerPosition);
}

void Banner::OnStart() {
    StartAdsLayer();
    LoadBannerAd();
}

void Banner::OnDestroy() { DestroyBannerAd(); }

void Banner::LoadBannerAd() {
    CreateBannerView();
    if (!bannerView) CreateBannerView();
    engine::AdRequest request;
    world().log().Info("Loading Banner Ad");
    bannerView->LoadAd(request);
}

void Banner::CreateBannerView() {
    if (bannerView) DestroyBannerAd();
    bannerView = std::make_shared<engine::BannerView>(bannerId, engine::AdSize::Banner(),
                                                      engine::AdPositionFromCode(bannerPosition));
}

void Banner::DestroyBannerAd() {
    // Empty before the first creation and after a destroy, so a repeated call does nothing.
    if (!bannerView) return;
    world().log().Info("Destroying banner ad");
    bannerView->Destroy();
    bannerView.reset();
}

ENGINE_COMPONENT(Banner);
