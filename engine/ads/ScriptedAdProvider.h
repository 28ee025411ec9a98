#pragma once
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "engine/ads/AdProvider.h"
#include "engine/ads/FullScreenAd.h"

namespace engine {

/// One scripted answer to a load.
struct ScriptedAnswer {
    bool fill = true;          ///< false: the load fails with `error`
    AdError error{3, "No fill.", "scripted"};
    double delaySeconds = 0;   ///< real seconds until the answer arrives
};

/// A provider that does what a test tells it: fill or fail each load (scripted per format, then the fallback),
/// after a delay, open or fail to open on show, and close on demand. Nothing is drawn.
class ScriptedAdProvider : public AdProvider {
public:
    std::map<AdFormat, std::deque<ScriptedAnswer>> script;   ///< next answers per format, used up in order
    ScriptedAnswer fallback;                                 ///< when the script of a format is empty
    bool failToOpen = false;                                 ///< show reports failed to open
    AdError openError{4, "The ad could not be shown.", "scripted"};
    Reward reward{"moedas", 10};                              ///< granted by CloseShown(true)

    std::string name() const override { return "scripted"; }
    LoadAnswer Answer(AdFormat format, const std::string& unitId) override;
    void Show(std::shared_ptr<FullScreenAd> ad) override;
    void Dismiss(FullScreenAd& ad) override;
    bool ShowBanner(BannerView& b) override;
    void HideBanner(BannerView& b) override;
    void Detach() override { onScreen.reset(); banners.clear(); }

    /// Closes the ad on screen; watchedToEnd grants the reward of a rewarded ad first.
    void CloseShown(bool watchedToEnd = true);

    /// How many loads of a format were asked for.
    int loads(AdFormat f) const { auto it = loadCounts.find(f); return it == loadCounts.end() ? 0 : it->second; }
    std::map<AdFormat, int> loadCounts;
    std::shared_ptr<FullScreenAd> onScreen;   ///< the ad showing now
    int shows = 0;                            ///< shows that opened
    std::vector<BannerView*> banners;         ///< banners on screen
};

}  // namespace engine
