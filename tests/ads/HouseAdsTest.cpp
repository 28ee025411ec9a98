/*
 * Runs the built-in ad provider with the project's real settings file and checks it through the
 * scene's placements. The tests that show an ad install the provider before entering scene 1,
 * because the placements there request their ads on entry. From then on they act on the overlay's
 * objects, found by path in the world, or close the ad through the provider, and read the outcome
 * from listeners, the log and overlay().
 */
#include "tests/support/AdsKit.h"
#include "engine/ads/HouseAdProvider.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"

using engine::AdFormat;
using engine::HouseAdSettings;

namespace {
HouseAdSettings Settings() {
    auto s = HouseAdSettings::LoadFile(RL_SOURCE_CONTENT_DIR "/ads/house.json");
    // A fatal ASSERT cannot be used in a function that returns a value, so a bad file is reported
    // here and the caller goes on with default settings.
    EXPECT_TRUE(s.ok()) << s.error;
    return s.ok() ? s.value() : HouseAdSettings{};
}

// Presses a button as a pointer would end a click on it.
void Press(engine::SceneObject& o) {
    engine::PointerEvent e;
    o.GetComponent<engine::Button>()->OnPointerClick(e);
}
}  // namespace

TEST(HouseAds, SettingsRefuseBadFilesWithTheFieldNamed) {
    struct Case { const char* json; const char* error; };
    for (Case c : {Case{"[", "not a JSON object"}, Case{"{}", "creatives must be a list"},
                   Case{R"({"creatives":[{"formats":["popup"]}]})", "creatives[0].formats: unknown ad format \"popup\""},
                   Case{R"({"creatives":[{"title":3,"formats":[]}]})", "creatives[0].title: wrong type"},
                   Case{R"({"rewardSeconds":-1,"creatives":[]})", "rewardSeconds must lie in [0, 60]"},
                   Case{R"({"creatives":[{"accent":[1],"formats":[]}]})", "creatives[0].accent: not a colour"}}) {
        auto r = HouseAdSettings::Parse(c.json);
        ASSERT_FALSE(r.ok()) << c.json;
        // Looks for the expected text anywhere in the error, so wording around it may change but
        // the field path, such as creatives[0].title, may not.
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    }
    EXPECT_FALSE(Settings().creatives.empty());
}

TEST(HouseAds, OverlayCoversTheGameUntilClosedAndTheInterstitialReloads) {
    AdsWorld t;
    auto* house = new engine::HouseAdProvider(t.world, Settings());
    // Ownership passes to the unique_ptr here; house stays as a plain pointer for inspecting the
    // provider and must not be used once it is replaced.
    engine::Ads::Of(t.world).SetProvider(std::unique_ptr<engine::AdProvider>(house));
    t.Scene(1);
    ASSERT_TRUE(t.world.Find("House Banner/Banner"));
    int clicked = 0, closed = 0;
    t.Find<Interstial>()->OnAdClicked.AddListener([&] { ++clicked; });
    t.Find<Interstial>()->OnAdFullScreenContentClosed.AddListener([&] { ++closed; });
    t.Find<Interstial>()->ShowInterstitialAd();
    t.world.RunFrames(1);
    ASSERT_TRUE(house->overlay());
    // Copied before closing, since the reload puts another ad in the slot and the last check needs
    // the old creative's name.
    const std::string first = Interstial::_interstitialAd.get(t.world)->GetResponseInfo().creative;
    EXPECT_EQ(t.world.Find("House Ad/Title")->GetComponent<engine::Text>()->text.empty(), false);
    // A press on the backdrop counts as the ad click and leaves the overlay up, so Close can still
    // be found and pressed.
    Press(*t.world.Find("House Ad/Backdrop"));
    Press(*t.world.Find("House Ad/Close"));
    t.world.RunFrames(2);
    EXPECT_FALSE(house->overlay());
    EXPECT_FALSE(t.world.Find("House Ad"));
    EXPECT_EQ(clicked, 1);
    EXPECT_EQ(closed, 1);
    // Reloaded with the next creative of the format.
    EXPECT_NE(Interstial::_interstitialAd.get(t.world)->GetResponseInfo().creative, first);
}

TEST(HouseAds, RewardComesOnlyAfterTheCountdownOfRealTime) {
    AdsWorld t;
    HouseAdSettings s = Settings();
    s.rewardSeconds = 2;
    auto* house = new engine::HouseAdProvider(t.world, s);
    engine::Ads::Of(t.world).SetProvider(std::unique_ptr<engine::AdProvider>(house));
    t.Scene(1);
    t.world.time().SetTimeScale(0);   // a stopped game (the consent question) does not hold the countdown
    ASSERT_TRUE(t.Find<Rewarded>()->ShowRewardedAd());
    // With 2 s to wait and 1.2 s gone, 0.8 s remain, which the label rounds up to 1.
    t.world.RunFor(1.2);
    EXPECT_EQ(t.world.Find("House Ad/Countdown")->GetComponent<engine::Text>()->text, "Recompensa em 1 s");
    EXPECT_FALSE(t.world.log().Contains("rewarded the user"));
    // 1.2 + 0.9 = 2.1 s passes the 2 s limit, and the reward comes while the ad is still open.
    t.world.RunFor(0.9);
    EXPECT_TRUE(t.world.log().Contains("Rewarded ad rewarded the user. Type: moedas, amount: 50."));
    house->Close();
    t.world.RunFrames(1);
    EXPECT_FALSE(house->overlay());
}

TEST(HouseAds, ClosingARewardedAdEarlyGrantsNothing) {
    AdsWorld t;
    auto* house = new engine::HouseAdProvider(t.world, Settings());
    engine::Ads::Of(t.world).SetProvider(std::unique_ptr<engine::AdProvider>(house));
    t.Scene(1);
    int closed = 0;
    t.Find<Rewarded>()->OnAdFullScreenContentClosed.AddListener([&] { ++closed; });
    ASSERT_TRUE(t.Find<Rewarded>()->ShowRewardedAd());
    t.world.RunFor(1);
    house->Close();
    // Time runs on after the close so that a reward granted late would still show up in the log.
    t.world.RunFor(6);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(t.world.log().Contains("rewarded the user"));
}

TEST(HouseAds, ASceneChangeUnderAnOpenAdEndsIt) {
    AdsWorld t;
    auto* house = new engine::HouseAdProvider(t.world, Settings());
    engine::Ads::Of(t.world).SetProvider(std::unique_ptr<engine::AdProvider>(house));
    t.Scene(1);
    t.Find<Interstial>()->ShowInterstitialAd();
    t.world.RunFrames(1);
    ASSERT_TRUE(house->overlay());
    // The ad is left open on purpose: the change of scene alone has to take the overlay down and
    // trigger the reload.
    t.Scene(2);
    EXPECT_FALSE(house->overlay());
    EXPECT_TRUE(Interstial::_interstitialAd.get(t.world)->CanShowAd());   // closed, and reloaded
}
