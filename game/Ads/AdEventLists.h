#pragma once
#include "engine/ads/FullScreenAd.h"
#include "engine/core/Ref.h"
#include "engine/core/World.h"
#include "engine/ui/UiEvent.h"

// The event lists a full-screen placement offers the scene, raised from its ad's events.
struct AdEventLists {
    engine::UiEvent<engine::AdValue> OnAdPaid;                   ///< with the value the ad earned
    engine::UiEvent<> OnAdImpressionRecorded;
    engine::UiEvent<> OnAdClicked;
    engine::UiEvent<> OnAdFullScreenContentOpened;
    engine::UiEvent<> OnAdFullScreenContentClosed;
    engine::UiEvent<engine::AdError> OnAdFullScreenContentFailed;  ///< with the reason it could not be shown
};

/// The placement that receives the events of an ad it loaded: itself while it lives, else the scene's current
/// one of its kind (the shared ad outlives the menu that loaded it).
template <class P>
P* LivePlacement(const engine::Ref<P>& by) {
    if (P* p = by.get()) return p;
    engine::World* w = engine::World::Current();
    return w ? w->template FindObjectOfType<P>() : nullptr;
}

/// Raises the placement's lists from the ad's paid, impression, click and opened events, and with `withEnd`
/// also from its closed and failed-to-open events.
template <class P>
void ForwardAdEvents(engine::FullScreenAd& ad, engine::Ref<P> by, bool withEnd) {
    ad.OnAdPaid.AddListener([by](engine::AdValue v) { if (P* p = LivePlacement(by)) p->OnAdPaid.Invoke(v); });
    ad.OnAdImpressionRecorded.AddListener([by] { if (P* p = LivePlacement(by)) p->OnAdImpressionRecorded.Invoke(); });
    ad.OnAdClicked.AddListener([by] { if (P* p = LivePlacement(by)) p->OnAdClicked.Invoke(); });
    ad.OnAdFullScreenContentOpened.AddListener([by] { if (P* p = LivePlacement(by)) p->OnAdFullScreenContentOpened.Invoke(); });
    if (!withEnd) return;
    ad.OnAdFullScreenContentClosed.AddListener([by] { if (P* p = LivePlacement(by)) p->OnAdFullScreenContentClosed.Invoke(); });
    ad.OnAdFullScreenContentFailed.AddListener([by](engine::AdError e) {
        if (P* p = LivePlacement(by)) p->OnAdFullScreenContentFailed.Invoke(e);
    });
}
