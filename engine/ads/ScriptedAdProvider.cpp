/*
 * Answers loads from queued scripts and records shows and banners for tests to inspect. A filled
 * load can be shown, which occupies onScreen until CloseShown, Dismiss or Detach frees it.
 */
#include "engine/ads/ScriptedAdProvider.h"

#include <algorithm>

#include "engine/ads/BannerView.h"

namespace engine {

LoadAnswer ScriptedAdProvider::Answer(AdFormat format, const std::string& unitId) {
    const int n = ++loadCounts[format];
    // The fallback applies unless the format's queue has an entry, which is then used up.
    ScriptedAnswer s = fallback;
    if (auto& q = script[format]; !q.empty()) {
        s = q.front();
        q.pop_front();
    }
    LoadAnswer a;
    a.delaySeconds = s.delaySeconds;
    if (!s.fill) {
        a.error = s.error;
        return a;
    }
    a.response = ResponseInfo{"scripted-" + std::to_string(n), "scripted", unitId};
    a.value = AdValue{1500, "BRL", 1};
    return a;
}

void ScriptedAdProvider::Show(std::shared_ptr<FullScreenAd> ad) {
    if (failToOpen || onScreen) {
        // An ad already on screen takes precedence over openError.
        ad->ReportFailedToOpen(onScreen ? AdError{5, "Another ad is on screen.", "scripted"} : openError);
        return;
    }
    onScreen = ad;
    ++shows;
    ad->ReportOpened();
    ad->ReportImpression();
}

void ScriptedAdProvider::Dismiss(FullScreenAd& ad) {
    if (onScreen.get() == &ad) onScreen.reset();
}

void ScriptedAdProvider::CloseShown(bool watchedToEnd) {
    // Emptied before reporting, so a Show triggered by the reports finds the slot free.
    auto ad = std::move(onScreen);
    if (!ad) return;
    if (watchedToEnd) ad->ReportReward(reward);
    ad->ReportClosed();
}

bool ScriptedAdProvider::ShowBanner(BannerView& b) {
    banners.push_back(&b);
    return true;
}

void ScriptedAdProvider::HideBanner(BannerView& b) { std::erase(banners, &b); }

}  // namespace engine
