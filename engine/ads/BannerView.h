#pragma once
#include <memory>
#include <string>

#include "engine/ads/AdTypes.h"

namespace engine {

class World;

/// A banner on top of the game, in one corner or edge of the screen. Create it, load it; the provider shows
/// it once it fills. Destroy takes it off the screen (the destructor does too).
class BannerView : public std::enable_shared_from_this<BannerView> {
public:
    /// A banner of the current World.
    BannerView(std::string unitId, AdSize size, AdPosition position);
    ~BannerView();
    BannerView(const BannerView&) = delete;
    BannerView& operator=(const BannerView&) = delete;

    AdEvent<> OnBannerAdLoaded;
    AdEvent<AdError> OnBannerAdLoadFailed;

    /// Asks the provider for a creative; shows it when it fills.
    void LoadAd(const AdRequest& request);
    /// Takes the banner off the screen for good. Safe to call twice.
    void Destroy();

    const std::string& unitId() const { return unitId_; }
    AdSize size() const { return size_; }
    AdPosition position() const { return position_; }
    bool isDestroyed() const { return destroyed_; }
    /// True while the provider shows it.
    bool isVisible() const { return visible_; }
    ResponseInfo GetResponseInfo() const { return response_; }

private:
    World& world_;
    std::string unitId_;
    AdSize size_;
    AdPosition position_;
    ResponseInfo response_;
    bool destroyed_ = false, visible_ = false;
};

}  // namespace engine
