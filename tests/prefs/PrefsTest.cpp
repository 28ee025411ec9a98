/*
 * Checks that the preference store gives defaults for absent keys, keeps values across a reopen,
 * gathers writes, and copes with damaged files, failed writes and a killed process. The fixture
 * gives each test an empty folder, and a test reaches the store through a World whose dataDir is
 * that folder or by opening a Prefs directly on a file path. What really reached the disk is seen
 * by opening the same path again with a fresh Prefs. Under a World the saving is done in the
 * background, so a frame must run and WaitForWrites must return before the write count means
 * anything.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/core/World.h"
#include "engine/prefs/Prefs.h"
#include "game/Outros Scripts/PrefsKeys.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

class PrefsFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name together keep test processes running side by side out
        // of each other's folder. An earlier process may have had the same id, so what it left is
        // removed first.
        dir = fs::temp_directory_path() / ("rl-prefs-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        file = Prefs::FileIn(dir.string());
    }
    void TearDown() override { fs::remove_all(dir); }
    WorldOptions Options() const {
        WorldOptions o;
        o.logEcho = false;
        o.dataDir = dir.string();
        return o;
    }
    // Finds store files that were moved aside, known by ".corrupt-" in their names. The order of a
    // directory listing is unspecified, so callers rely on the count or handle every entry alike.
    std::vector<fs::path> Aside() const {
        std::vector<fs::path> out;
        for (auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().find(".corrupt-") != std::string::npos) out.push_back(e.path());
        return out;
    }
    fs::path dir;
    std::string file;
};

}  // namespace

TEST_F(PrefsFolder, AFirstRunReadsEveryDefaultOfTheKeysTable) {
    World w(Options());
    Prefs& p = w.prefs();
    EXPECT_EQ(p.GetString(PrefsKeys::playername, PrefsKeys::playernameDefault), "Guest");
    EXPECT_EQ(p.GetInt(PrefsKeys::IdBike, PrefsKeys::IdBikeDefault), 0);
    EXPECT_EQ(p.GetFloat(PrefsKeys::Money, PrefsKeys::MoneyDefault), 0.0f);
    EXPECT_EQ(p.GetInt(PrefsKeys::Quality, PrefsKeys::QualityDefault), 0);
    EXPECT_EQ(p.GetInt(PrefsKeys::Shadows, PrefsKeys::ShadowsDefault), 1);
    EXPECT_EQ(p.GetInt(PrefsKeys::jm, PrefsKeys::jmDefault), 1);
    for (int bike = 0; bike < 8; ++bike)
        EXPECT_EQ(p.GetInt(PrefsKeys::bikeUnlocked(bike), PrefsKeys::bikeUnlockedDefault), 0) << "vehicle " << bike;
    EXPECT_EQ(p.GetInt(PrefsKeys::npa, PrefsKeys::npaDefault), -1) << "consent not answered: the popup shows";
    EXPECT_EQ(p.GetInt(PrefsKeys::Mode, PrefsKeys::ModeDefault), PrefsKeys::ModeHostRelay);
    EXPECT_EQ(p.GetString(PrefsKeys::LobbyName, PrefsKeys::LobbyNameDefault), "Error.Name.null");
    EXPECT_EQ(p.GetInt(PrefsKeys::LobbyMaxPlayers, PrefsKeys::LobbyMaxPlayersDefault), 5);
    EXPECT_EQ(PrefsKeys::texture("Helmet", 12), "textureHelmet12");
    EXPECT_EQ(PrefsKeys::cloth("Helmet"), "clothHelmet");
    // A changed store is written after a frame, so one has to run before the missing file proves
    // anything.
    w.RunFrame(0.01);
    EXPECT_FALSE(fs::exists(file)) << "reading writes nothing";
}

TEST_F(PrefsFolder, KeysAreCaseSensitiveAndAnotherTypeReadsAsTheDefault) {
    Prefs p(file);
    p.SetInt("IdBike", 3);
    p.SetString("name", "Zé");
    // Each default here differs from what is stored, so getting it back shows that the lookup fell
    // through. The int 3 is not converted to 3.0f or "3".
    EXPECT_EQ(p.GetInt("idbike", 7), 7);
    EXPECT_EQ(p.GetFloat("IdBike", 1.5f), 1.5f);
    EXPECT_EQ(p.GetString("IdBike", "x"), "x");
    EXPECT_EQ(p.GetInt("name", -4), -4);
    p.SetFloat("IdBike", 2.5f);  // a write with another type replaces the value
    EXPECT_EQ(p.GetInt("IdBike", 0), 0);
    EXPECT_EQ(p.GetFloat("IdBike", 0), 2.5f);
}

TEST_F(PrefsFolder, ValuesSurviveARestartIncludingWritesOfTheLastFrame) {
    {
        World w(Options());
        w.prefs().SetString(PrefsKeys::playername, "Zé Motoca");
        w.prefs().SetFloat(PrefsKeys::Money, 1234.5f);
        w.RunFrame(0.01);
        // No frame follows this write or the ones below, so only the World's destruction at the
        // end of the block can save them.
        w.prefs().SetInt(PrefsKeys::IdBike, 4);  // written on the way out
        // JSON has no number for NaN or infinity, so these two show that the store carries them in
        // some other form.
        w.prefs().SetFloat("weird", std::nanf(""));
        w.prefs().SetFloat("far", -INFINITY);
        // The byte 0xFF never occurs in UTF-8. The literal is split because "\xffb" would read the
        // b as another hex digit.
        w.prefs().SetString("bytes", std::string("a\xff" "b", 3));
    }
    World w(Options());
    EXPECT_EQ(w.prefs().GetString(PrefsKeys::playername, "Guest"), "Zé Motoca");
    EXPECT_EQ(w.prefs().GetFloat(PrefsKeys::Money, 0), 1234.5f);
    EXPECT_EQ(w.prefs().GetInt(PrefsKeys::IdBike, 0), 4);
    EXPECT_TRUE(std::isnan(w.prefs().GetFloat("weird", 0)));
    EXPECT_EQ(w.prefs().GetFloat("far", 0), -INFINITY);
    EXPECT_TRUE(w.prefs().HasKey("bytes")) << "a string that is not UTF-8 still saves (repaired)";
    EXPECT_EQ(w.log().Count(LogLevel::Error), 0u);
}

TEST_F(PrefsFolder, ABurstOfWritesInOneFrameIsOneFileWrite) {
    World w(Options());
    Prefs& p = w.prefs();
    // The thousand writes land on ten keys, and the last one, i = 999, leaves k9 at 999.
    for (int i = 0; i < 1000; ++i) p.SetInt("k" + std::to_string(i % 10), i);
    EXPECT_EQ(p.fileWrites(), 0u);
    w.RunFrame(0.01);
    p.WaitForWrites();
    EXPECT_EQ(p.fileWrites(), 1u);
    w.RunFrames(5, 0.01);
    p.SetInt("k9", 999);  // same value as stored: nothing to write
    w.RunFrame(0.01);
    p.WaitForWrites();
    EXPECT_EQ(p.fileWrites(), 1u);
    EXPECT_EQ(Prefs(file).GetInt("k9", 0), 999);
}

TEST_F(PrefsFolder, KillingTheProcessMidBurstLeavesTheOldOrTheNewValues) {
    {
        Prefs seed(file);
        // A matching pair is saved first, so a child killed before its first save still leaves a
        // and b in agreement.
        seed.SetInt("a", -1);
        seed.SetString("b", "-1");
        ASSERT_TRUE(seed.Save());
    }
    for (int round = 0; round < 6; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child writes pairs that must always be seen together.
            Prefs p(file);
            // Counting goes on from the stored value, so later rounds start higher. The loop has
            // no exit, which keeps the child from returning into the test runner.
            for (int i = p.GetInt("a", 0) + 1;; ++i) {
                p.SetInt("a", i);
                p.SetString("b", std::to_string(i));
                // The padding runs from 2000 to 4999 characters, so the file length keeps changing
                // and a partly overwritten file would not parse by luck.
                p.SetString("padding", std::string(static_cast<size_t>(2000 + i % 3000), 'x'));
                p.Save();
            }
        }
        // The delays are 5, 12, 19 and so on up to 40 ms, so the kill falls at a different point
        // of the saving in each round.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + 7 * round));
        kill(child, SIGKILL);
        int status = 0;
        // Waiting reaps the child and makes sure it has stopped touching the file before the file
        // is opened below.
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        Prefs after(file);
        EXPECT_TRUE(after.movedAside().empty()) << "round " << round << ": the file was torn";
        // The defaults -100 and "missing" fail the checks, so a lost pair cannot pass for an old
        // one.
        int a = after.GetInt("a", -100);
        EXPECT_GE(a, -1);
        EXPECT_EQ(std::to_string(a), after.GetString("b", "missing")) << "round " << round;
    }
    EXPECT_TRUE(Aside().empty());
}

TEST_F(PrefsFolder, AnUnusableFileIsMovedAsideAndTheStoreStartsEmpty) {
    {
        Prefs p(file);
        p.SetString(PrefsKeys::playername, "Ana");
        p.SetInt(PrefsKeys::IdBike, 2);
        ASSERT_TRUE(p.Save());
    }
    std::string good;
    {
        std::ifstream in(file);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    // All five must be refused whole. The last has the right shape, but 99999999999 is beyond
    // 2147483647, the largest 32-bit int.
    const std::string cases[] = {
        good.substr(0, good.size() / 2),                 // truncated mid-write
        "",                                              // empty
        "[1, 2, 3]",                                     // valid JSON, wrong shape
        R"({"format": 1, "values": {"x": {"i": "no"}}})",  // wrong value type
        R"({"format": 1, "values": {"x": {"i": 99999999999}}})",
    };
    for (const std::string& bad : cases) {
        // Files set aside by the previous case go first, so the count of one below belongs to this
        // case alone.
        for (auto& p : Aside()) fs::remove(p);
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before the World opens it.
        std::ofstream(file, std::ios::trunc) << bad;
        World w(Options());
        EXPECT_EQ(w.prefs().GetString(PrefsKeys::playername, "Guest"), "Guest") << bad;
        EXPECT_FALSE(w.prefs().HasKey(PrefsKeys::IdBike));
        EXPECT_TRUE(w.log().Contains(LogLevel::Error, "moved to")) << bad;
        auto aside = Aside();
        ASSERT_EQ(aside.size(), 1u) << bad;
        std::ifstream in(aside[0]);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bad) << "the bad file is kept as it was";
        EXPECT_FALSE(fs::exists(file));
    }
}

TEST_F(PrefsFolder, AFailedWriteIsReportedOnceAndRetriedNotTakenForSuccess) {
    // A plain file where a folder is needed makes every write below it fail, whatever the user's
    // permissions.
    fs::path blocked = dir / "blocked";
    std::ofstream(blocked) << "a file where the data folder should be";
    World w(Options());
    // This store borrows the World's log. Being declared after the World, it is destroyed first
    // and never outlives that log.
    Prefs p(Prefs::FileIn(blocked.string()), &w.log());
    p.SetInt("x", 1);
    EXPECT_FALSE(p.Save());
    EXPECT_FALSE(p.Save());
    EXPECT_TRUE(p.dirty());
    EXPECT_EQ(w.log().Count(LogLevel::Error), 1u);
    fs::remove(blocked);
    // With the plain file gone there is nothing at that path, so this save also has to create the
    // folder.
    EXPECT_TRUE(p.Save());
    EXPECT_EQ(Prefs(Prefs::FileIn(blocked.string())).GetInt("x", 0), 1);
    EXPECT_TRUE(w.log().Contains(LogLevel::Info, "saved again"));
}

TEST_F(PrefsFolder, AFailedBackgroundWriteIsLoggedAndRetriedUntilItLands) {
    fs::path blocked = dir / "blocked";
    std::ofstream(blocked) << "a file where the data folder should be";
    WorldOptions o = Options();
    o.dataDir = blocked.string();
    World w(o);
    w.prefs().SetInt(PrefsKeys::IdBike, 3);
    w.RunFrame(0.01);
    w.prefs().WaitForWrites();
    w.RunFrames(3, 0.01);  // the writer's error line reaches the log on the main thread
    EXPECT_EQ(w.log().Count(LogLevel::Error), 1u);
    EXPECT_EQ(w.prefs().fileWrites(), 0u);
    fs::remove(blocked);
    // Retries need not come on the next frame. The loop allows up to 200 × 0.02 = 4 s of game time
    // and at least 2 s of real time, and stops at the first write that lands.
    for (int i = 0; i < 200 && w.prefs().fileWrites() == 0; ++i) {
        w.RunFrame(0.02);
        w.prefs().WaitForWrites();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(Prefs(Prefs::FileIn(blocked.string())).GetInt(PrefsKeys::IdBike, 0), 3);
    EXPECT_EQ(w.log().Count(LogLevel::Error), 1u) << "one line for the whole failing stretch";
}

TEST_F(PrefsFolder, EveryFailedSaveIsReportedIncludingTheLastOneAtQuit) {
    fs::path blocked = dir / "blocked";
    std::ofstream(blocked) << "a file where the data folder should be";
    struct Case { const char* what; bool frameFirst; };
    for (const Case c : {Case{"the quit right after a failed background write", true},
                         Case{"a quit with nothing written before", false}}) {
        WorldOptions o = Options();
        o.dataDir = blocked.string();
        World w(o);
        w.prefs().SetInt(PrefsKeys::IdBike, 3);
        if (c.frameFirst) {
            w.RunFrame(0.01);           // the background write fails...
            w.prefs().WaitForWrites();  // ...and the run ends before another frame could log it
        }
        w.prefs().SetInt(PrefsKeys::IdBike, 4);
        EXPECT_FALSE(w.prefs().Close()) << c.what;
        EXPECT_FALSE(w.prefs().Close()) << c.what << ": asked again, the same answer";
        // With a frame first there are two errors, the background failure and the one at quit;
        // without it only the latter. The second Close adds no line.
        EXPECT_EQ(w.log().Count(LogLevel::Error), c.frameFirst ? 2u : 1u) << c.what;
        EXPECT_TRUE(w.log().Contains(LogLevel::Error, "not saved at quit")) << c.what;
        if (c.frameFirst) {
            EXPECT_TRUE(w.log().Contains(LogLevel::Error, "will retry")) << c.what;
        }
    }
    // A quit whose save lands says so.
    World w(Options());
    w.prefs().SetInt(PrefsKeys::IdBike, 5);
    EXPECT_TRUE(w.prefs().Close());
    EXPECT_EQ(Prefs(file).GetInt(PrefsKeys::IdBike, 0), 5);
}
