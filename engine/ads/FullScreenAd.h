#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/ads/AdTypes.h"

namespace engine {

class World;

/// An interstitial, app-open or rewarded ad once loaded: it can be shown once, then it is spent. Its events run
/// on the World's main thread (at once, or in the routine phase when main-thread events are on; see Ads).
class FullScreenAd : public std::enable_shared_from_this<FullScreenAd> {
public:
    FullScreenAd(World& world, AdFormat format, std::string unitId, ResponseInfo response, AdValue value);
    virtual ~FullScreenAd() = default;
    FullScreenAd(const FullScreenAd&) = delete;
    FullScreenAd& operator=(const FullScreenAd&) = delete;

    AdEvent<AdValue> OnAdPaid;                     ///< revenue was recorded for this ad
    AdEvent<> OnAdImpressionRecorded;              ///< the player saw it
    AdEvent<> OnAdClicked;                         ///< the player pressed the creative
    AdEvent<> OnAdFullScreenContentOpened;         ///< it covers the screen now
    AdEvent<> OnAdFullScreenContentClosed;         ///< the player closed it
    AdEvent<AdError> OnAdFullScreenContentFailed;  ///< it could not be shown

    AdFormat format() const { return format_; }
    const std::string& unitId() const { return unitId_; }
    /// True while the ad is loaded, not shown yet and not destroyed.
    bool CanShowAd() const { return !shown_ && !destroyed_; }
    /// True between opening and closing.
    bool isShowing() const { return showing_; }
    bool isDestroyed() const { return destroyed_; }
    ResponseInfo GetResponseInfo() const { return response_; }
    /// Frees the ad; takes it off the screen if it is showing (without a closed event).
    void Destroy();

    // Called by the provider while the ad is on screen.
    void ReportOpened();
    void ReportImpression();
    void ReportClicked();
    void ReportClosed();
    void ReportFailedToOpen(AdError error);
    void ReportReward(Reward reward);

protected:
    /// Puts the ad on screen through the provider, or reports why it cannot be.
    void ShowWith(std::function<void(Reward)> onReward);

private:
    void Deliver(std::function<void()> fn);

    World& world_;
    AdFormat format_;
    std::string unitId_;
    ResponseInfo response_;
    AdValue value_;
    bool shown_ = false, showing_ = false, destroyed_ = false, rewarded_ = false;
    std::function<void(Reward)> onReward_;
};

/// Completion of a load: the ad, or the error (exactly one of them).
template <class T>
using AdLoadCallback = std::function<void(std::shared_ptr<T> ad, std::optional<AdError> error)>;

class InterstitialAd : public FullScreenAd {
public:
    using FullScreenAd::FullScreenAd;
    /// Loads an ad for the unit in the current World; the completion runs on its main thread.
    static void Load(const std::string& unitId, const AdRequest& request, AdLoadCallback<InterstitialAd> done);
    void Show() { ShowWith(nullptr); }
};

/// Shown when the player comes back to the app.
class AppOpenAd : public FullScreenAd {
public:
    using FullScreenAd::FullScreenAd;
    static void Load(const std::string& unitId, const AdRequest& request, AdLoadCallback<AppOpenAd> done);
    void Show() { ShowWith(nullptr); }
};

/// Grants a reward when watched to the end.
class RewardedAd : public FullScreenAd {
public:
    using FullScreenAd::FullScreenAd;
    static void Load(const std::string& unitId, const AdRequest& request, AdLoadCallback<RewardedAd> done);
    /// onReward runs once, when the player has earned the reward.
    void Show(std::function<void(Reward)> onReward) { ShowWith(std::move(onReward)); }
};

}  // namespace engine
