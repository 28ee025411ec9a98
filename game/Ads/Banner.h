#pragma once
#include <memory>
#include <string>

#include "engine/ads/BannerView.h"
#include "engine/core/Component.h"

// A banner over the scene, as long as this component lives.
class Banner : public engine::Component {
public:
    std::string bannerId;                             ///< ad unit of the banner (a setting of the scene)
    std::shared_ptr<engine::BannerView> bannerView;   ///< the banner on screen, or none
    int bannerPosition = 1;                           ///< position code: 0 top, 1 bottom, 2-5 corners, 6 centre

    void OnStart() override;
    void OnDestroy() override;

    void LoadBannerAd();
    void CreateBannerView();
    void DestroyBannerAd();

    static void Fields(engine::FieldList<Banner>& f);
};
