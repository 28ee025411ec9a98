/*
 * Asks for ad events on the main thread before initialising the ad layer, with a logging callback
 * built once and reused.
 */
#include "AdsStartUp.h"

#include "engine/ads/Ads.h"
#include "engine/core/World.h"

void StartAdsLayer() {
    static const std::function<void(const engine::InitializationStatus&)> initialized =
        [](const engine::InitializationStatus&) { engine::LogInfo("ADS INITIALIZED!!!!!"); };
    engine::Ads::SetRaiseAdEventsOnMainThread(true);
    engine::Ads::Initialize(initialized);
}
