/*
 * Drives the scenes' ad placements with a scripted provider and checks when they load, show,
 * reload and log. A loaded full-screen ad sits in a slot looked up by world, not by scene, so it
 * outlives the placement that asked for it; several tests change scenes to see which placement
 * then handles it. Scripted answers have to be set before entering scene 1, which already sends
 * the load requests. Answers and ad events are delivered as frames run, so the tests advance the
 * world before checking them.
 */
#include "tests/support/AdsKit.h"

using engine::AdFormat;
using engine::LogLevel;
using namespace std::chrono_literals;

TEST(AdPlacements, ReturningToTheMenuLoadsNoSecondFullScreenAd) {
    AdsWorld t;
    t.Scene(1);
    EXPECT_TRUE(t.world.log().Contains(LogLevel::Info, "ADS INITIALIZED!!!!!"));
    for (AdFormat f : {AdFormat::Banner, AdFormat::Interstitial, AdFormat::AppOpen, AdFormat::Rewarded})
        EXPECT_EQ(t.Loads(f), 1) << engine::AdFormatName(f);
    t.Scene(2);
    t.Scene(1);
    EXPECT_TRUE(Interstial::loaded.get(t.world));
    EXPECT_TRUE(Rewarded::loaded.get(t.world));
    EXPECT_EQ(t.Loads(AdFormat::Interstitial), 1);
    EXPECT_EQ(t.Loads(AdFormat::Rewarded), 1);
    EXPECT_EQ(t.Loads(AdFormat::AppOpen), 1);
    // Loads counts over the whole life of the world, so 2 is one banner for each of the two visits
    // to scene 1.
    EXPECT_EQ(t.Loads(AdFormat::Banner), 2);   // a banner belongs to its menu and comes back with it
    EXPECT_TRUE(Interstial::_interstitialAd.get(t.world)->CanShowAd());
}

TEST(AdPlacements, AppOpenAdIsLoadedOnlyIntoAnEmptySlot) {
    AdsWorld t;
    // The queued answer serves one load only; the next request for this format gets the default
    // answer, which fills.
    t.ads->script[AdFormat::AppOpen].push_back({.fill = false});
    t.Scene(1);
    EXPECT_FALSE(LoadAd::_appOpenAd.get(t.world));
    t.Scene(2);   // the slot is empty: the world's placement loads again, and fills
    EXPECT_EQ(t.Loads(AdFormat::AppOpen), 2);
    EXPECT_TRUE(LoadAd::_appOpenAd.get(t.world));
    t.Scene(1);
    // The count stays at 2, the failed load and the one that filled, because this entry finds the
    // slot taken.
    EXPECT_EQ(t.Loads(AdFormat::AppOpen), 2);
}

TEST(AdPlacements, AppOpenAdShowsOnForegroundOnlyWhileYoungerThanFourHours) {
    struct Case { std::chrono::minutes age; bool shown; };
    // 239 and 241 minutes lie on either side of the limit of 4 * 60 = 240; the exact limit is not
    // covered.
    for (Case c : {Case{0min, true}, Case{239min, true}, Case{241min, false}}) {
        AdsWorld t;
        t.Scene(1);
        int opened = 0;
        t.Find<LoadAd>()->OnAdFullScreenContentOpened.AddListener([&] { ++opened; });
        // The clock moves after the ad was loaded, so on refocusing the ad is exactly c.age old.
        t.now += c.age;
        t.Refocus();
        EXPECT_TRUE(t.world.log().Contains(LogLevel::Info, "App State changed to : Background"));
        EXPECT_TRUE(t.world.log().Contains(LogLevel::Info, "App State changed to : Foreground"));
        EXPECT_EQ(t.ads->shows, c.shown ? 1 : 0) << c.age.count();
        EXPECT_EQ(opened, c.shown ? 1 : 0) << c.age.count();
        // A spent app-open ad is not shown again, and nothing reloads it.
        t.ads->CloseShown();
        t.Refocus();
        // shows is a running total, so an unchanged 1 means the second return to the foreground
        // showed nothing.
        EXPECT_EQ(t.ads->shows, c.shown ? 1 : 0);
        EXPECT_EQ(t.Loads(AdFormat::AppOpen), 1);
    }
}

TEST(AdPlacements, ShowRewardedAdIsFalseWithNothingLoadedAndTrueOnceWithAnAd) {
    AdsWorld t;
    // Leaves the slot empty after scene 1 starts, so the first ShowRewardedAd has nothing to show.
    t.ads->script[AdFormat::Rewarded].push_back({.fill = false});
    t.Scene(1);
    Rewarded* r = t.Find<Rewarded>();
    EXPECT_FALSE(r->ShowRewardedAd());
    EXPECT_EQ(t.ads->shows, 0);

    r->LoadRewardedAd();
    // Gives the answer to the load frames to arrive in; the slot is filled by the answer, not by
    // the request.
    t.world.RunFrames(2);
    ASSERT_TRUE(r->ShowRewardedAd());
    t.world.RunFrames(1);
    // Passing true makes the scripted ad grant its reward as it closes.
    t.ads->CloseShown(true);
    t.world.RunFrames(1);
    EXPECT_TRUE(t.world.log().Contains(LogLevel::Info, "Rewarded ad rewarded the user. Type: moedas, amount: 10."));
    EXPECT_FALSE(r->ShowRewardedAd());   // spent until loaded again
    // One load came from the scene and failed, the other was the explicit call above; showing and
    // closing added none.
    EXPECT_EQ(t.Loads(AdFormat::Rewarded), 2);
}

TEST(AdPlacements, InterstitialReloadsOnCloseAndOnFailureToOpen) {
    for (bool failToOpen : {false, true}) {
        AdsWorld t;
        t.Scene(1);
        Interstial* i = t.Find<Interstial>();
        int closed = 0, failed = 0;
        i->OnAdFullScreenContentClosed.AddListener([&] { ++closed; });
        i->OnAdFullScreenContentFailed.AddListener([&](engine::AdError) { ++failed; });
        t.ads->failToOpen = failToOpen;
        i->ShowInterstitialAd();
        t.world.RunFrames(1);
        // Also called when the ad failed to open; closed must stay 0 in that pass.
        t.ads->CloseShown();
        t.world.RunFrames(2);
        EXPECT_EQ(closed, failToOpen ? 0 : 1);
        EXPECT_EQ(failed, failToOpen ? 1 : 0);
        // The scene's own load plus one reload, whichever way the show ended.
        EXPECT_EQ(t.Loads(AdFormat::Interstitial), 2) << failToOpen;
        EXPECT_TRUE(Interstial::_interstitialAd.get(t.world)->CanShowAd());
    }
}

TEST(AdPlacements, InterstitialEventsReachTheScenesLivePlacementAfterAReturn) {
    AdsWorld t;
    t.Scene(1);   // this menu's placement loads the ad and subscribes to it
    t.Scene(2);
    // This is scene 2's placement, a different object from the one that loaded the ad, yet the
    // ad's events have to reach the listeners added here.
    Interstial* i = t.Find<Interstial>();
    int opened = 0, closed = 0;
    i->OnAdFullScreenContentOpened.AddListener([&] { ++opened; });
    i->OnAdFullScreenContentClosed.AddListener([&] { ++closed; });
    i->ShowInterstitialAd();
    t.world.RunFrames(1);
    t.ads->CloseShown();
    t.world.RunFrames(1);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(t.Loads(AdFormat::Interstitial), 2);
}

TEST(AdPlacements, ShowingWithoutAReadyAdLogsNotReady) {
    AdsWorld t;
    // The fallback answers every load that has no queued answer, so here no format gets an ad.
    t.ads->fallback.fill = false;
    t.Scene(1);
    t.Find<Interstial>()->ShowInterstitialAd();
    t.Find<LoadAd>()->ShowAppOpenAd();
    EXPECT_TRUE(t.world.log().Contains(LogLevel::Error, "Interstitial ad is not ready yet."));
    EXPECT_TRUE(t.world.log().Contains(LogLevel::Error, "App open ad is not ready yet."));
    auto* i = t.Find<Interstial>();
    i->isOnEditor = true;
    // The earlier calls left "not ready" lines in the log, which would make the last check fail.
    // With isOnEditor set, the same call on an empty slot must stay silent.
    t.world.log().Clear();
    i->ShowInterstitialAd();
    EXPECT_FALSE(t.world.log().Contains("not ready"));
}

TEST(AdPlacements, LoadFailuresAreLoggedWithTheirTexts) {
    AdsWorld t;
    // The delay lets the listener below be added after the scene has sent its requests but before
    // the failure arrives.
    t.ads->fallback = {.fill = false, .error = {3, "No fill.", "scripted"}, .delaySeconds = 0.5};
    t.Scene(1);
    engine::AdError failedToLoad;
    t.Find<Rewarded>()->OnAdFailedToLoad.AddListener([&](engine::AdError e) { failedToLoad = e; });
    EXPECT_FALSE(t.world.log().Contains("failed to load"));   // the answers take half a second
    // One second is well past the 0.5 s delay, so all the answers are in.
    t.world.RunFor(1);
    const std::string err = "Code: 3, Message: No fill., Domain: scripted";
    for (const std::string& line : {"interstitial ad failed to load an ad with error : " + err,
                                   "Rewarded ad failed to load an ad with error : " + err,
                                   "AdLoad failed, error: " + err})
        EXPECT_TRUE(t.world.log().Contains(LogLevel::Error, line)) << line;
    EXPECT_EQ(failedToLoad.message, "No fill.");
    EXPECT_FALSE(Interstial::_interstitialAd.get(t.world));
    EXPECT_FALSE(Rewarded::_rewardedAd.get(t.world));
}

TEST(AdPlacements, LoadedAdsAreLoggedWithTheirResponse) {
    AdsWorld t;
    t.Scene(1);
    // The response lines stop partway through the text, so only its start is fixed: "scripted-1"
    // would match "scripted-12" as well.
    for (const char* line : {"Loading Banner Ad", "Loading the interstitial ad.", "Loading the rewarded ad.",
                             "Interstitial ad loaded with response : {ResponseId: scripted-1",
                             "Rewarded ad loaded with response : {ResponseId: scripted-1",
                             "loaded ad, response: {ResponseId: scripted-1"})
        EXPECT_TRUE(t.world.log().Contains(LogLevel::Info, line)) << line;
}

TEST(AdPlacements, BannerIsDestroyedWithItsComponent) {
    AdsWorld t;
    t.Scene(1);
    ASSERT_EQ(t.ads->banners.size(), 1u);
    EXPECT_EQ(t.ads->banners[0]->size().width, 320);
    EXPECT_EQ(t.ads->banners[0]->size().height, 50);
    EXPECT_EQ(t.ads->banners[0]->position(), engine::AdPosition::Bottom);
    t.world.Destroy(*t.Find<Banner>());
    // The destruction is checked after a frame has run, which gives the component's teardown time
    // to release its banner.
    t.world.RunFrames(1);
    EXPECT_TRUE(t.ads->banners.empty());
    EXPECT_TRUE(t.world.log().Contains(LogLevel::Info, "Destroying banner ad"));
}

TEST(AdPlacements, WithAdsSwitchedOffTheScenesRunAndNothingShows) {
    AdsWorld t;
    // A null provider is the switched-off state; it is set before scene 1 so that the placements
    // start without one.
    engine::Ads::Of(t.world).SetProvider(nullptr);
    t.Scene(1);
    t.Refocus();
    EXPECT_FALSE(t.Find<Rewarded>()->ShowRewardedAd());
    t.Find<Interstial>()->ShowInterstitialAd();
    EXPECT_TRUE(t.world.log().Contains(LogLevel::Error, "Message: Ads are switched off"));
    // Nothing is checked after these changes; the test only needs the scenes to start and end
    // without a provider.
    t.Scene(2);
    t.Scene(1);
}

TEST(AdPlacements, TheMenusInterstitialShowsOnAReturnOnly) {
    AdsWorld t;
    t.showBetweenRounds = true;
    t.Scene(1);
    EXPECT_EQ(t.ads->shows, 0);
    // The first entry must not even try to show: an attempt before the ad arrived would have
    // logged this error.
    EXPECT_FALSE(t.world.log().Contains("not ready"));
    t.Scene(2);
    // By now the ad requested on the first visit is in the slot, ready for the return.
    t.Scene(1);
    EXPECT_EQ(t.ads->shows, 1);
}

TEST(AdPlacements, AdEventsArriveInTheFrameNotInsideTheShowCall) {
    AdsWorld t;
    t.Scene(1);
    Rewarded* r = t.Find<Rewarded>();
    int opened = 0, impressions = 0, paid = 0;
    r->OnAdFullScreenContentOpened.AddListener([&] { ++opened; });
    r->OnAdImpressionRecorded.AddListener([&] { ++impressions; });
    r->OnAdPaid.AddListener([&](engine::AdValue v) { paid += int(v.valueMicros); });
    ASSERT_TRUE(r->ShowRewardedAd());
    // The show call has returned true, yet no listener has run; the counts change only with the
    // next frame.
    EXPECT_EQ(opened, 0);
    t.world.RunFrames(1);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(impressions, 1);
    // The listener adds up the values, so 1500 also shows that the payment was reported just once.
    EXPECT_EQ(paid, 1500);
}

TEST(AdPlacements, RewardedButtonIsPressableWhileAnAdIsReadyAndTheNextLoadsWhenWired) {
    for (bool reload : {false, true}) {
        AdsWorld t;
        t.Scene(1);
        Rewarded* r = t.Find<Rewarded>();
        r->reloadAfterShow = reload;
        // The button is wired by hand, and the placement then sets interactable from the state of
        // its slot as frames run.
        r->showButton = t.world.CreateObject("Button").AddComponent<engine::Button>();
        t.world.RunFrames(1);
        EXPECT_TRUE(r->showButton->interactable);
        ASSERT_TRUE(r->ShowRewardedAd());
        t.world.RunFrames(1);
        EXPECT_FALSE(r->showButton->interactable);
        t.ads->CloseShown();
        // Leaves frames for the close event, the answer to a possible reload and the button's
        // update; without reloadAfterShow the slot stays empty and the button off.
        t.world.RunFrames(3);
        EXPECT_EQ(r->showButton->interactable, reload);
        EXPECT_EQ(t.Loads(AdFormat::Rewarded), reload ? 2 : 1);
    }
}

TEST(AdPlacements, AnInterstitialLoadedWhileNoSceneHasAPlacementStillReloadsAfterShowing) {
    AdsWorld t;
    // Holds the answer back for half a second, long enough to leave scene 1 while the load is
    // still under way.
    t.ads->script[AdFormat::Interstitial].push_back({.delaySeconds = 0.5});
    t.Scene(1);
    t.Scene(0);   // the consent question again, before the ad arrived
    t.world.RunFor(1);
    // The ad is kept although the placement that requested it went away with its scene.
    ASSERT_TRUE(Interstial::_interstitialAd.get(t.world));
    t.Scene(1);
    // This placement found the slot full and loaded nothing itself, but must still hear the close
    // and start the second load.
    Interstial* i = t.Find<Interstial>();
    int closed = 0;
    i->OnAdFullScreenContentClosed.AddListener([&] { ++closed; });
    i->ShowInterstitialAd();
    t.world.RunFrames(1);
    t.ads->CloseShown();
    t.world.RunFrames(2);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(t.Loads(AdFormat::Interstitial), 2);
}
