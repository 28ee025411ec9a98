#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/ads/AdProvider.h"
#include "engine/core/Color.h"
#include "engine/core/Ref.h"
#include "engine/core/Result.h"
#include "engine/core/SceneObject.h"

namespace engine {

class Text;
class World;

/// One of the game's own ads.
struct HouseCreative {
    std::string name;
    std::vector<AdFormat> formats;      ///< where it may be served
    std::string title, body;
    Color background{0.1f, 0.1f, 0.12f, 0.97f};
    Color accent{0.95f, 0.55f, 0.1f, 1};
    Color textColor = Color::white();
};

/// The settings of the house ads (content/ads/house.json).
struct HouseAdSettings {
    std::vector<HouseCreative> creatives;
    float rewardSeconds = 5;                 ///< real seconds a rewarded ad must stay open to grant the reward
    Reward reward{"moedas", 50};
    std::string adLabel = "Anúncio";
    std::string closeLabel = "Fechar";
    std::string countdownLabel = "Recompensa em {0} s";   ///< {0}: whole seconds left
    std::string rewardedLabel = "Recompensa garantida!";
    int sortingOrder = 1000;                 ///< full-screen ads draw above every game canvas

    /// Reads the settings from JSON text; an error names the field.
    static Result<HouseAdSettings> Parse(const std::string& json);
    static Result<HouseAdSettings> LoadFile(const std::string& path);
};

/// Serves the game's own creatives: a full-screen overlay with a close button (rewarded: a countdown before
/// the reward), and banners, all drawn with the retained UI on top of the game. Every load fills at once
/// while a creative exists for the format; time runs on the real clock, so a stopped game does not hold it.
class HouseAdProvider : public AdProvider {
public:
    HouseAdProvider(World& world, HouseAdSettings settings);
    ~HouseAdProvider() override;

    std::string name() const override { return "house"; }
    LoadAnswer Answer(AdFormat format, const std::string& unitId) override;
    void Show(std::shared_ptr<FullScreenAd> ad) override;
    void Dismiss(FullScreenAd& ad) override;
    bool ShowBanner(BannerView& b) override;
    void HideBanner(BannerView& b) override;
    void Frame(float realDeltaTime) override;
    void Detach() override;

    /// The overlay on screen now (for tests and screenshots).
    SceneObject* overlay() const { return overlay_.get(); }
    /// Presses the overlay's close button.
    void Close();

private:
    const HouseCreative* Pick(AdFormat format, const std::string& name) const;
    void BuildOverlay(const HouseCreative& c, bool rewarded);
    void Finish();

    World& world_;
    HouseAdSettings settings_;
    std::map<AdFormat, size_t> next_;
    std::shared_ptr<FullScreenAd> showing_;
    Ref<SceneObject> overlay_;
    Ref<Text> countdown_;
    float rewardLeft_ = 0;
    std::map<BannerView*, Ref<SceneObject>> banners_;
    int served_ = 0;
};

}  // namespace engine

namespace engine {
/// Serves the house ads of a settings file in this World.
Result<void> InstallHouseAds(World& world, const std::string& settingsPath);
}  // namespace engine
