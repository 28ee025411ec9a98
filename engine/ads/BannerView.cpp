/*
 * Loads a banner through the World's Ads layer and has the provider show it when the answer is a
 * fill. visible_ records whether the provider accepted it, and decides whether Destroy or the
 * destructor must hide it.
 */
#include "engine/ads/BannerView.h"

#include "engine/ads/Ads.h"
#include "engine/core/World.h"

namespace engine {

namespace {
World& CurrentOrThrow() {
    World* w = World::Current();
    if (!w) throw std::logic_error("a banner was created while no World is running");
    return *w;
}
}  // namespace

BannerView::BannerView(std::string unitId, AdSize size, AdPosition position)
    : world_(CurrentOrThrow()), unitId_(std::move(unitId)), size_(size), position_(position) {}

BannerView::~BannerView() {
    // Looks the layer up with GetSystem, not Ads::Of, so destruction never creates one.
    if (visible_)
        if (auto* ads = world_.GetSystem<Ads>(); ads && ads->provider()) ads->provider()->HideBanner(*this);
}

void BannerView::LoadAd(const AdRequest&) {
    if (destroyed_) return;
    // A weak reference lets the banner die during a load; the banner must be owned by a
    // shared_ptr, or the answer is dropped.
    std::weak_ptr<BannerView> weak = weak_from_this();
    Ads& ads = Ads::Of(world_);
    ads.Load(AdFormat::Banner, unitId_, [weak, &ads](const LoadAnswer& a) {
        auto self = weak.lock();
        if (!self || self->destroyed_) return;   // destroyed while loading: nothing to show
        if (a.error) {
            self->OnBannerAdLoadFailed.Invoke(*a.error);
            return;
        }
        self->response_ = a.response;
        // A reload while visible replaces only the response.
        if (AdProvider* p = ads.provider(); p && !self->visible_) self->visible_ = p->ShowBanner(*self);
        self->OnBannerAdLoaded.Invoke();
    });
}

void BannerView::Destroy() {
    if (destroyed_) return;
    destroyed_ = true;
    if (visible_) {
        visible_ = false;
        if (AdProvider* p = Ads::Of(world_).provider()) p->HideBanner(*this);
    }
}

}  // namespace engine
