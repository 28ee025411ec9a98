/*
 * Serves the game's own ads from a JSON settings file and draws them as scene objects. A load
 * picks a creative for the format and puts its name in the response; showing looks that name up
 * again, so the ad drawn is the one the load answered with. At most one full-screen ad is held in
 * showing_, beside references to its overlay and countdown text. Frame runs the reward countdown
 * and notices a lost overlay, and Close ends the ad through Finish, which reports it. Banners live
 * apart, in a map keyed by their view.
 */
#include "engine/ads/HouseAdProvider.h"

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/ads/Ads.h"
#include "engine/ads/BannerView.h"
#include "engine/ads/FullScreenAd.h"
#include "engine/core/World.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"

namespace engine {

using nlohmann::json;

namespace {

Result<AdFormat> FormatOf(const std::string& s) {
    if (s == "banner") return AdFormat::Banner;
    if (s == "interstitial") return AdFormat::Interstitial;
    if (s == "appOpen") return AdFormat::AppOpen;
    if (s == "rewarded") return AdFormat::Rewarded;
    return Error("unknown ad format \"" + s + "\" (banner, interstitial, appOpen, rewarded)");
}

// Accepts three or four numbers and checks them all before writing, so on failure the caller's
// colour is unchanged. Without a fourth number alpha becomes 1, even where the field's default
// differs: a background of [0, 0, 0] is opaque, not 0.97.
bool ReadColor(const json& j, Color& out) {
    if (!j.is_array() || (j.size() != 3 && j.size() != 4)) return false;
    for (const auto& v : j)
        if (!v.is_number()) return false;
    out = Color(j[0].get<float>(), j[1].get<float>(), j[2].get<float>(), j.size() == 4 ? j[3].get<float>() : 1.0f);
    return true;
}

// Reads an optional field of one JSON type; a present field of the wrong type is an error.
template <class T>
bool ReadField(const json& o, const char* key, T& out, std::string& err, const std::string& where) {
    auto it = o.find(key);
    // A missing key is no error: out keeps the value it came with, which is how the defaults in
    // the settings structs survive.
    if (it == o.end()) return true;
    bool ok;
    // An int field takes whole-number literals only, so 10 passes and 10.0 fails, while a float
    // field takes both. A JSON null counts as present and fails.
    if constexpr (std::is_same_v<T, std::string>) ok = it->is_string();
    else if constexpr (std::is_same_v<T, int>) ok = it->is_number_integer();
    else ok = it->is_number();
    if (!ok) {
        err = where + key + ": wrong type";
        return false;
    }
    out = it->get<T>();
    return true;
}

// Replaces the first occurrence only; a text without the placeholder comes back unchanged, so a
// countdown label may leave out {0}.
std::string Replace(std::string s, const std::string& what, const std::string& with) {
    if (auto p = s.find(what); p != std::string::npos) s.replace(p, what.size(), with);
    return s;
}

// Callers use it in two ways: an anchor box with zero size, which follows the parent, or a single
// anchor point with an explicit size.
RectTransform* Place(SceneObject& o, Vector2 aMin, Vector2 aMax, Vector2 pivot, Vector2 pos, Vector2 size) {
    auto* rt = o.AddComponent<RectTransform>();
    rt->anchorMin = aMin;
    rt->anchorMax = aMax;
    rt->pivot = pivot;
    rt->anchoredPosition = pos;
    rt->sizeDelta = size;
    return rt;
}

Text* Label(World& w, Transform& parent, const char* name, const std::string& text, float size, Color color,
            Vector2 aMin, Vector2 aMax) {
    SceneObject& o = w.CreateObject(name, &parent);
    Place(o, aMin, aMax, {0.5f, 0.5f}, {0, 0}, {0, 0});
    auto* t = o.AddComponent<Text>();
    t->text = text;
    t->fontSize = size;
    t->alignment = TextAlign::Center;
    t->wrap = true;
    t->color = color;
    return t;
}

}  // namespace

Result<HouseAdSettings> HouseAdSettings::Parse(const std::string& text) {
    // With exceptions turned off, malformed text yields a discarded value, which the next line
    // turns into an error result.
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return Error("house ads: not a JSON object");
    HouseAdSettings s;
    std::string err;
    if (!ReadField(j, "rewardSeconds", s.rewardSeconds, err, "house ads: ") ||
        !ReadField(j, "adLabel", s.adLabel, err, "house ads: ") ||
        !ReadField(j, "closeLabel", s.closeLabel, err, "house ads: ") ||
        !ReadField(j, "countdownLabel", s.countdownLabel, err, "house ads: ") ||
        !ReadField(j, "rewardedLabel", s.rewardedLabel, err, "house ads: ") ||
        !ReadField(j, "sortingOrder", s.sortingOrder, err, "house ads: "))
        return Error(err);
    // Both ends are allowed. The negated form also rejects NaN, for which every comparison is
    // false.
    if (!(s.rewardSeconds >= 0 && s.rewardSeconds <= 60)) return Error("house ads: rewardSeconds must lie in [0, 60]");
    // The reward is optional and may be partial: {"amount": 20} keeps the default type. An empty
    // err below means the value was not an object at all, since ReadField fills err whenever it
    // fails.
    if (auto r = j.find("reward"); r != j.end()) {
        if (!r->is_object() || !ReadField(*r, "type", s.reward.type, err, "house ads: reward.") ||
            !ReadField(*r, "amount", s.reward.amount, err, "house ads: reward."))
            return Error(err.empty() ? "house ads: reward must be an object" : err);
    }
    // The list is required but may be empty; each load then gets a no-fill answer.
    auto cs = j.find("creatives");
    if (cs == j.end() || !cs->is_array()) return Error("house ads: creatives must be a list");
    for (size_t i = 0; i < cs->size(); ++i) {
        const json& c = (*cs)[i];
        const std::string where = "house ads: creatives[" + std::to_string(i) + "].";
        if (!c.is_object()) return Error(where + ": not an object");
        HouseCreative hc;
        if (!ReadField(c, "name", hc.name, err, where) || !ReadField(c, "title", hc.title, err, where) ||
            !ReadField(c, "body", hc.body, err, where))
            return Error(err);
        // The colours are optional, and the pointers write straight into hc, so absent ones keep
        // their defaults.
        for (auto [key, color] : {std::pair{"background", &hc.background}, {"accent", &hc.accent}, {"textColor", &hc.textColor}})
            if (auto it = c.find(key); it != c.end() && !ReadColor(*it, *color)) return Error(where + key + ": not a colour");
        auto fs = c.find("formats");
        // Formats have no default, so the list must be there. An empty one parses, but Answer then
        // never serves the creative.
        if (fs == c.end() || !fs->is_array()) return Error(where + "formats must be a list");
        for (const auto& f : *fs) {
            if (!f.is_string()) return Error(where + "formats: not a text");
            auto format = FormatOf(f.get<std::string>());
            // One unknown format rejects the whole file, so a misspelt name is reported instead of
            // quietly dropping the creative from rotation.
            if (!format.ok()) return Error(where + "formats: " + format.error);
            hc.formats.push_back(format.value());
        }
        s.creatives.push_back(std::move(hc));
    }
    return s;
}

Result<HouseAdSettings> HouseAdSettings::LoadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error("house ads: cannot read " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    auto r = Parse(ss.str());
    if (!r.ok()) return Error(r.error + " (" + path + ")");
    return r;
}

HouseAdProvider::HouseAdProvider(World& world, HouseAdSettings settings) : world_(world), settings_(std::move(settings)) {}

HouseAdProvider::~HouseAdProvider() = default;

// Finds a creative by name alone and returns the first match, so names should be unique in the
// file. The pointer refers into settings_.creatives and holds only while that list is unchanged.
const HouseCreative* HouseAdProvider::Pick(AdFormat format, const std::string& name) const {
    for (const auto& c : settings_.creatives)
        if (c.name == name) return &c;
    (void)format;
    return nullptr;
}

LoadAnswer HouseAdProvider::Answer(AdFormat format, const std::string& unitId) {
    LoadAnswer a;
    // Creatives of the format take turns, so a reload shows the next one.
    std::vector<const HouseCreative*> fit;
    // A creative that lists the format twice enters twice and so gets two turns per round.
    for (const auto& c : settings_.creatives)
        for (AdFormat f : c.formats)
            if (f == format) fit.push_back(&c);
    if (fit.empty()) {
        a.error = AdError{3, std::string("No fill: no house creative for ") + AdFormatName(format) + " ads.", "house"};
        return a;
    }
    // The counter is kept per format and moves only on a fill. With two fitting creatives, loads
    // take index 0, 1, 0, 1.
    const HouseCreative* c = fit[next_[format]++ % fit.size()];
    // The number counts fills across all formats, so response ids do not repeat within one
    // provider. The creative's name is what Show and ShowBanner later look up.
    a.response = ResponseInfo{"house-" + std::to_string(++served_), "house", c->name};
    (void)unitId;
    return a;
}

void HouseAdProvider::Show(std::shared_ptr<FullScreenAd> ad) {
    if (showing_ && overlay_) {
        ad->ReportFailedToOpen(AdError{5, "Another ad is on screen.", "house"});
        return;
    }
    const HouseCreative* c = Pick(ad->format(), ad->GetResponseInfo().creative);
    if (!c) {
        ad->ReportFailedToOpen(AdError{6, "The creative \"" + ad->GetResponseInfo().creative + "\" is gone.", "house"});
        return;
    }
    // Must be set before BuildOverlay, because for a rewarded ad that calls Frame(0), which
    // returns at once while showing_ is empty.
    showing_ = ad;
    BuildOverlay(*c, ad->format() == AdFormat::Rewarded);
    ad->ReportOpened();
    ad->ReportImpression();
}

void HouseAdProvider::BuildOverlay(const HouseCreative& c, bool rewarded) {
    SceneObject& root = world_.CreateObject("House Ad");
    root.AddComponent<Canvas>()->sortingOrder = settings_.sortingOrder;
    overlay_ = root;

    // The backdrop takes every pointer, so nothing under the ad reacts; pressing it counts as a click.
    SceneObject& back = world_.CreateObject("Backdrop", &root.transform());
    Place(back, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
    back.AddComponent<Image>()->color = c.background;
    auto* backBtn = back.AddComponent<Button>();
    // Keeps the backdrop from changing colour when pressed, as it fills the whole screen.
    backBtn->pressedColor = backBtn->normalColor;
    backBtn->onClick.AddListener([this] {
        if (showing_) showing_->ReportClicked();
    });

    Label(world_, root.transform(), "Tag", settings_.adLabel, 20, c.textColor, {0.02f, 0.92f}, {0.2f, 0.98f});
    Label(world_, root.transform(), "Title", c.title, 60, c.accent, {0.08f, 0.56f}, {0.92f, 0.8f});
    Label(world_, root.transform(), "Body", c.body, 30, c.textColor, {0.12f, 0.3f}, {0.88f, 0.56f});

    countdown_ = nullptr;
    rewardLeft_ = 0;
    if (rewarded) {
        rewardLeft_ = settings_.rewardSeconds;
        countdown_ = Label(world_, root.transform(), "Countdown", "", 30, c.accent, {0.2f, 0.12f}, {0.8f, 0.22f});
        // Writes the first countdown text at once: with 5 seconds left and no time passed, the
        // label starts at 5 instead of blank until the next frame.
        Frame(0);
    }

    SceneObject& close = world_.CreateObject("Close", &root.transform());
    // Anchor and pivot share the corner (1, 1), so the button's own corner sits 24 units inside
    // the screen's on both axes.
    Place(close, {1, 1}, {1, 1}, {1, 1}, {-24, -24}, {170, 60});
    auto* img = close.AddComponent<Image>();
    img->color = c.accent;
    img->cornerRadius = 10;
    close.AddComponent<Button>()->onClick.AddListener([this] { Close(); });
    Label(world_, close.transform(), "Label", settings_.closeLabel, 28, c.textColor, {0, 0}, {1, 1});
}

void HouseAdProvider::Frame(float dt) {
    if (!showing_) return;
    if (!overlay_) {  // a scene change took the overlay away: the ad is over
        Finish();
        return;
    }
    if (auto* t = countdown_.get(); t && rewardLeft_ > 0) {
        rewardLeft_ -= dt;
        // For a positive rewardSeconds this grants the reward once, as the guard above fails from
        // then on. Rounding up shows 4.2 as 5 and 0.3 as 1, so the label never reads 0.
        if (rewardLeft_ <= 0) {
            showing_->ReportReward(settings_.reward);
            t->text = settings_.rewardedLabel;
        } else {
            t->text = Replace(settings_.countdownLabel, "{0}", std::to_string(int(std::ceil(rewardLeft_))));
        }
    } else if (t && settings_.rewardSeconds <= 0) {
        showing_->ReportReward(settings_.reward);
        t->text = settings_.rewardedLabel;
    }
}

// Closing before the countdown ends grants nothing, since only Frame reports the reward.
void HouseAdProvider::Close() {
    if (!showing_) return;
    if (auto* o = overlay_.get()) world_.Destroy(*o);
    Finish();
}

void HouseAdProvider::Finish() {
    // The ad is moved out and the state cleared before the report, so if ReportClosed leads to
    // another Show, that ad finds the slot free and its state is not wiped afterwards.
    auto ad = std::move(showing_);
    overlay_ = nullptr;
    countdown_ = nullptr;
    if (ad) ad->ReportClosed();
}

// Removes the overlay like Close but without ReportClosed, and ignores an ad that is not the one
// on screen.
void HouseAdProvider::Dismiss(FullScreenAd& ad) {
    if (showing_.get() != &ad) return;
    if (auto* o = overlay_.get()) world_.Destroy(*o);
    showing_.reset();
    overlay_ = nullptr;
    countdown_ = nullptr;
}

bool HouseAdProvider::ShowBanner(BannerView& b) {
    const HouseCreative* c = Pick(AdFormat::Banner, b.GetResponseInfo().creative);
    if (!c) return false;
    // Comes after the creative lookup, so a failed call leaves the old banner up, while a
    // successful one replaces it.
    HideBanner(b);
    // Indexed by the banner position's enum value, so the order here must match that enum. The
    // point serves as both anchor and pivot, which keeps the bar inside the edge: {0.5, 1} hangs
    // it centred from the top.
    static const Vector2 anchors[] = {{0.5f, 1}, {0.5f, 0}, {0, 1}, {1, 1}, {0, 0}, {1, 0}, {0.5f, 0.5f}};
    const Vector2 a = anchors[static_cast<int>(b.position())];
    SceneObject& root = world_.CreateObject("House Banner");
    // One below the full-screen ads, 999 against 1000 by default, so an open ad covers the
    // banners.
    root.AddComponent<Canvas>()->sortingOrder = settings_.sortingOrder - 1;
    SceneObject& bar = world_.CreateObject("Banner", &root.transform());
    Place(bar, a, a, a, {0, 0}, {float(b.size().width), float(b.size().height)});
    bar.AddComponent<Image>()->color = c->background;
    Label(world_, bar.transform(), "Title", c->title, 20, c->textColor, {0, 0}, {1, 1});
    banners_[&b] = root;
    return true;
}

void HouseAdProvider::HideBanner(BannerView& b) {
    auto it = banners_.find(&b);
    if (it == banners_.end()) return;
    // The object may already be gone with its scene; the map entry is erased either way.
    if (auto* o = it->second.get()) world_.Destroy(*o);
    banners_.erase(it);
}

// Only lets go of the references: no object is destroyed and no close is reported.
void HouseAdProvider::Detach() {
    showing_.reset();
    overlay_ = nullptr;
    countdown_ = nullptr;
    banners_.clear();
}

}  // namespace engine

namespace engine {
// The settings are loaded first, so on an error the World's current provider stays in place.
Result<void> InstallHouseAds(World& world, const std::string& settingsPath) {
    auto s = HouseAdSettings::LoadFile(settingsPath);
    if (!s.ok()) return Error(s.error);
    Ads::Of(world).SetProvider(std::make_unique<HouseAdProvider>(world, std::move(s).value()));
    return Ok();
}
}  // namespace engine
