/*
 * Exercises the services a World offers around its objects: scene loading, random numbers, opening
 * addresses, the clipboard, logging and text formatting. Each World is built with log echo off and
 * a fixed seed, so results repeat and messages are checked in the recorded log. Scene requests and
 * posted callbacks take effect only when a frame runs, so those tests alternate between a call and
 * RunFrame.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "engine/core/Format.h"
#include "engine/core/World.h"

using namespace engine;

namespace {

WorldOptions Quiet(uint64_t seed = 3) {
    WorldOptions o;
    o.logEcho = false;
    o.seed = seed;
    return o;
}

// A scene loader that builds one object named after the scene.
Result<void> BuildScene(World& w, int index) {
    // Index 2 is the scene that always fails, which lets a test follow a loader's error into the
    // log.
    if (index == 2) return Error("broken on purpose");
    w.CreateObject("scene" + std::to_string(index));
    return Ok();
}

}  // namespace

TEST(Scenes, LoadReplacesSceneObjectsAtTheEndOfTheFrameAndKeepsTheOthers) {
    World w(Quiet());
    w.scenes().SetLoader(BuildScene);
    ASSERT_TRUE(w.scenes().LoadSceneNow(w, 0).ok());
    auto& keeper = w.CreateObject("keeper");
    // Only the parent is marked; its child survives the scene change through it.
    w.KeepAcrossScenes(keeper);
    auto& child = w.CreateObject("child of keeper", &keeper.transform());
    // A Ref tests false once its object is destroyed, so survival can be checked without touching
    // a dead pointer.
    Ref<SceneObject> scene0(w.Find("scene0")), keep(keeper), keptChild(child);

    // Unlike LoadSceneNow, this only files a request, which RunFrame carries out.
    w.scenes().LoadScene(1);
    EXPECT_TRUE(scene0) << "nothing changes before the end of the frame";
    w.RunFrame(0.01);
    EXPECT_FALSE(scene0);
    EXPECT_TRUE(keep);
    EXPECT_TRUE(keptChild);
    EXPECT_NE(w.Find("scene1"), nullptr);
    EXPECT_EQ(w.scenes().activeSceneIndex(), 1);

    // A failing or missing scene is reported, not silently taken for loaded.
    w.scenes().LoadScene(2);
    w.RunFrame(0.01);
    EXPECT_TRUE(w.log().Contains(LogLevel::Error, "broken on purpose"));
    // BuildScene would accept index 7, so this refusal comes from the scene service and not from
    // the loader.
    w.scenes().LoadScene(7);
    w.RunFrame(0.01);
    EXPECT_TRUE(w.log().Contains(LogLevel::Error, "Scene 7 does not exist"));
}

TEST(Scenes, AsyncLoadReportsProgressAndWaitsForActivation) {
    World w(Quiet());
    w.scenes().SetLoader(BuildScene);
    auto op = w.scenes().LoadSceneAsync(1);
    // Set before the first frame runs, so the load cannot finish. Progress then waits at 0.9, and
    // the last step to 1 comes with activation.
    op->allowSceneActivation = false;
    w.RunFrames(5, 0.01);
    EXPECT_FALSE(op->isDone);
    EXPECT_FLOAT_EQ(op->progress, 0.9f);
    EXPECT_EQ(w.Find("scene1"), nullptr);
    op->allowSceneActivation = true;
    w.RunFrame(0.01);
    EXPECT_TRUE(op->isDone);
    EXPECT_FLOAT_EQ(op->progress, 1.0f);
    EXPECT_NE(w.Find("scene1"), nullptr);
    EXPECT_TRUE(op->error.empty());
}

TEST(RandomNumbers, SeededSequencesRepeatAndRangesKeepTheirEnds) {
    World a(Quiet(99)), b(Quiet(99));
    // Two worlds with the same seed must agree on every draw, not just on the first.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(a.random().Range(0, 1000000), b.random().Range(0, 1000000));
    Random r(5);
    std::set<int> seen;
    bool sawLow = false, sawHigh = false;
    // With even spread over 0 to 1, 20000 draws put about 20 values within 0.001 of each end. The
    // seed is fixed, so the outcome is the same in every run.
    for (int i = 0; i < 20000; ++i) {
        int v = r.Range(0, 3);
        EXPECT_GE(v, 0);
        EXPECT_LT(v, 3) << "the upper bound of an integer range is never returned";
        seen.insert(v);
        float f = r.Range(-1.0f, 1.0f);
        EXPECT_GE(f, -1.0f);
        EXPECT_LE(f, 1.0f);
        float u = r.value();
        sawLow |= u < 0.001f;
        sawHigh |= u > 0.999f;
    }
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_TRUE(sawLow && sawHigh);
    EXPECT_EQ(r.Range(5, 5), 5);
    // An empty or reversed integer range returns its first argument.
    EXPECT_EQ(r.Range(5, 2), 5);
    EXPECT_EQ(r.Range(2.0f, 2.0f), 2.0f);
}

TEST(Application, VersionIsDottedDigits) {
    // The whole text has to match, with at least one dot: "1.0" passes, "1" does not.
    EXPECT_TRUE(std::regex_match(Application::version(), std::regex(R"(\d+(\.\d+)+)"))) << Application::version();
}

TEST(Application, OnlyHttpAndHttpsAddressesAreOpenedAsOneArgument) {
    World w(Quiet());
    std::vector<std::string> opened;
    // Replaces the real opener with one that records the address and reports success, so no
    // browser starts.
    w.app().SetUrlOpener([&](const std::string& u) { opened.push_back(u); return Ok(); });
    struct Case { const char* url; bool opens; };
    // Covers a scheme in capitals, other schemes, a missing host, and a space, line break or
    // leading dash that could turn the address into something other than one plain argument.
    const Case cases[] = {
        {"https://example.com/unlock?id=3", true},
        {"HTTP://example.com", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"https://example.com/a b", false},
        {"https://example.com/\n--flag", false},
        {"-https://example.com", false},
        {"ftp://example.com", false},
        {"", false},
    };
    for (const Case& c : cases) {
        size_t before = opened.size();
        Result<void> r = w.app().OpenURL(c.url);
        EXPECT_EQ(r.ok(), c.opens) << c.url;
        // A refused address must not reach the opener at all, so the list may grow only for
        // accepted ones.
        EXPECT_EQ(opened.size(), before + (c.opens ? 1 : 0)) << c.url;
        if (c.opens) {
            EXPECT_EQ(opened.back(), c.url);
        }
    }
    // Eight of the ten cases are refused, and each leaves exactly one error.
    EXPECT_EQ(w.log().Count(LogLevel::Error), 8u);
}

TEST(Application, AHeadlessRunLogsTheAddressInsteadOfStartingABrowser) {
    World w(Quiet());
    ASSERT_TRUE(w.app().headless);
    EXPECT_TRUE(w.app().OpenURL("https://example.com/privacy").ok());
    EXPECT_TRUE(w.log().Contains(LogLevel::Info, "not opening https://example.com/privacy"));
    // The address is checked before the headless shortcut, so a bad one fails here too.
    EXPECT_FALSE(w.app().OpenURL("file:///etc/passwd").ok()) << "refused before anything else";
}

TEST(Application, HeadlessClipboardKeepsTextInsideTheProcess) {
    World w(Quiet());
    EXPECT_EQ(w.app().clipboard(), "");
    w.app().SetClipboard("ABC123");
    EXPECT_EQ(w.app().clipboard(), "ABC123");
}

TEST(Logging, SinksAndCapturedLinesSeeEveryLevel) {
    World w(Quiet());
    std::vector<std::string> got;
    // Marks errors with "E " and every other level with "I ". The returned id is what RemoveSink
    // needs.
    int id = w.log().AddSink([&](LogLevel l, std::string_view s) { got.push_back((l == LogLevel::Error ? "E " : "I ") + std::string(s)); });
    w.log().Info("hello");
    // The free function LogError takes no world, so it has to run inside a frame, where w is the
    // current one.
    w.Post([] { LogError("via the current world"); });  // inside a frame of w
    w.RunFrame(0.01);
    w.log().RemoveSink(id);
    w.log().Info("unseen by the sink");
    EXPECT_EQ(got, (std::vector<std::string>{"I hello", "E via the current world"}));
    EXPECT_TRUE(w.log().Contains(LogLevel::Error, "via the current world"));
    // The log records all three messages, including the one sent after the sink was removed.
    EXPECT_EQ(w.log().lines.size(), 3u);
}

TEST(Logging, FormatFillsNumberedAndOrderedPlaceholders) {
    EXPECT_EQ(Format("failed with error: {0}", "timeout"), "failed with error: timeout");
    EXPECT_EQ(Format("{1} then {0}", 1, 2.5), "2.5 then 1");
    EXPECT_EQ(Format("{} and {}", "a", 7), "a and 7");
    // A number without a matching argument, or a name, stays in the text unchanged.
    EXPECT_EQ(Format("{5} {x}", 1), "{5} {x}");
}
