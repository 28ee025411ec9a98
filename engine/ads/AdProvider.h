#pragma once
#include <memory>
#include <optional>
#include <string>

#include "engine/ads/AdTypes.h"

namespace engine {

class BannerView;
class FullScreenAd;

/// How a provider answers a load: after delaySeconds of real time, a fill (response, value) or an error.
struct LoadAnswer {
    double delaySeconds = 0;
    std::optional<AdError> error;
    ResponseInfo response;
    AdValue value;
};

/// Where ads come from and how they are put on the screen. Everything runs on the World's main thread.
class AdProvider {
public:
    virtual ~AdProvider() = default;
    virtual std::string name() const = 0;
    /// Answers a load of one format for one ad unit.
    virtual LoadAnswer Answer(AdFormat format, const std::string& unitId) = 0;
    /// Puts a full-screen ad on screen; reports opened, impression, paid, click, reward and closed through
    /// the ad (or failed to open).
    virtual void Show(std::shared_ptr<FullScreenAd> ad) = 0;
    /// The ad was destroyed while on screen: take it away without reporting.
    virtual void Dismiss(FullScreenAd&) {}
    /// A banner filled: show it. Hide: it was destroyed.
    virtual bool ShowBanner(BannerView&) { return false; }
    virtual void HideBanner(BannerView&) {}
    /// Once per frame with the real seconds since the last one.
    virtual void Frame(float /*realDeltaTime*/) {}
    /// The World is tearing down its objects: forget everything on screen.
    virtual void Detach() {}
};

}  // namespace engine
