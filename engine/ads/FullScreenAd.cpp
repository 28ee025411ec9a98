/*
 * Carries a full-screen ad from load to close. The static Load calls wait for an answer from Ads
 * and build the ad only on a fill; ShowWith then passes it to the provider, which calls the Report
 * methods as things happen. Those update the state flags at once, while listeners run through
 * Ads::Deliver and may hear of it later.
 */
#include "engine/ads/FullScreenAd.h"

#include "engine/ads/Ads.h"
#include "engine/core/World.h"

namespace engine {

FullScreenAd::FullScreenAd(World& world, AdFormat format, std::string unitId, ResponseInfo response, AdValue value)
    : world_(world), format_(format), unitId_(std::move(unitId)), response_(std::move(response)), value_(std::move(value)) {}

void FullScreenAd::Deliver(std::function<void()> fn) { Ads::Of(world_).Deliver(std::move(fn)); }

void FullScreenAd::ShowWith(std::function<void(Reward)> onReward) {
    if (!CanShowAd()) {
        ReportFailedToOpen(AdError{3, destroyed_ ? "The ad has been destroyed." : "The ad has already been shown.", "ads"});
        return;
    }
    AdProvider* provider = Ads::Of(world_).provider();
    // shown_ is still false here, so an ad refused for lack of a provider can be shown later.
    if (!provider) {
        ReportFailedToOpen(AdError{2, "Ads are switched off: no ad provider is set up.", "ads"});
        return;
    }
    // Both fields are set before Show because the provider may report back from inside that call.
    // From here the ad is spent, even if the provider then fails to open it.
    shown_ = true;
    onReward_ = std::move(onReward);
    provider->Show(shared_from_this());
}

void FullScreenAd::Destroy() {
    if (destroyed_) return;
    destroyed_ = true;
    if (showing_) {
        // Cleared before Dismiss, so a ReportClosed made during it raises no closed event.
        showing_ = false;
        if (AdProvider* p = Ads::Of(world_).provider()) p->Dismiss(*this);
    }
    // Releases whatever the callback captured and stops later rewards; one already posted holds
    // its own copy and still runs.
    onReward_ = nullptr;
}

// Each report keeps the ad alive until its listeners ran, since a listener may drop the last owner.
void FullScreenAd::ReportOpened() {
    showing_ = true;
    Deliver([self = shared_from_this()] { self->OnAdFullScreenContentOpened.Invoke(); });
}
void FullScreenAd::ReportImpression() {
    // One delivery for both events keeps the impression ahead of the revenue.
    Deliver([self = shared_from_this()] {
        self->OnAdImpressionRecorded.Invoke();
        self->OnAdPaid.Invoke(self->value_);
    });
}
void FullScreenAd::ReportClicked() {
    Deliver([self = shared_from_this()] { self->OnAdClicked.Invoke(); });
}
void FullScreenAd::ReportClosed() {
    // A close counts only after ReportOpened, and a second one is ignored.
    if (!showing_) return;
    showing_ = false;
    Deliver([self = shared_from_this()] { self->OnAdFullScreenContentClosed.Invoke(); });
}
void FullScreenAd::ReportFailedToOpen(AdError error) {
    showing_ = false;
    Deliver([self = shared_from_this(), error] { self->OnAdFullScreenContentFailed.Invoke(error); });
}
void FullScreenAd::ReportReward(Reward reward) {
    // The first report wins; ads shown without a callback, such as interstitials, stop here.
    if (rewarded_ || !onReward_) return;
    rewarded_ = true;
    Deliver([fn = onReward_, reward] { fn(reward); });
}

namespace {
// Shared by the three Load functions. The caller's callback gets either a new ad, which it then
// owns, or a null ad with the error; with an empty callback no ad is built.
template <class T>
void LoadFullScreen(AdFormat format, const std::string& unitId, AdLoadCallback<T> done) {
    Ads& ads = Ads::Current();
    World& world = ads.world();
    ads.Load(format, unitId, [&world, format, unitId, done = std::move(done)](const LoadAnswer& a) {
        if (!done) return;
        if (a.error) done(nullptr, a.error);
        else done(std::make_shared<T>(world, format, unitId, a.response, a.value), std::nullopt);
    });
}
}  // namespace

void InterstitialAd::Load(const std::string& unitId, const AdRequest&, AdLoadCallback<InterstitialAd> done) {
    LoadFullScreen<InterstitialAd>(AdFormat::Interstitial, unitId, std::move(done));
}
void AppOpenAd::Load(const std::string& unitId, const AdRequest&, AdLoadCallback<AppOpenAd> done) {
    LoadFullScreen<AppOpenAd>(AdFormat::AppOpen, unitId, std::move(done));
}
void RewardedAd::Load(const std::string& unitId, const AdRequest&, AdLoadCallback<RewardedAd> done) {
    LoadFullScreen<RewardedAd>(AdFormat::Rewarded, unitId, std::move(done));
}

}  // namespace engine
