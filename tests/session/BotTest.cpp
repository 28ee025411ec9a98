// Scripted bot riders: their route files and pose log lines, and a host with two bots in one process riding
// together through the real services on loopback.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "tests/support/GameProcess.h"
#include "apps/rodalivre/BotRider.h"
#include "engine/content/Content.h"

using namespace roomtest;
using servicestest::ServerProcess;

namespace {

std::string Write(const std::string& name, const std::string& text) {
    const std::string path = servicestest::TempDir("routes") + "/" + name;
    std::ofstream(path) << text;
    return path;
}

std::vector<PoseSample> ReadPoses(const std::string& file) {
    std::vector<PoseSample> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (auto s = ParsePoseLine(line)) out.push_back(*s);
    return out;
}

}  // namespace

TEST(BotRoute, ReadsTheShippedRouteAndRefusesBrokenOnesWithAReason) {
    auto shipped = LoadBotRoute(engine::Content::DefaultDirectory() + "/routes/volta.json");
    ASSERT_TRUE(shipped.ok()) << shipped.error;
    EXPECT_GE(shipped->points.size(), 3u);
    EXPECT_FALSE(shipped->chat.empty());

    struct Case { const char* text; const char* why; };
    const Case broken[] = {
        {"[1, 2]", "not a JSON object"},
        {R"({"waypoints": [{"x": 0, "z": 0}]})", "at least two waypoints"},
        {R"({"waypoints": [{"x": 0}, {"x": 1, "z": 1}]})", "malformed"},
        {R"({"waypoints": [{"x": 0, "z": 0, "speed": -3}, {"x": 1, "z": 1}]})", "out of range"},
        {R"({"arriveRadius": 0, "waypoints": [{"x": 0, "z": 0}, {"x": 1, "z": 1}]})", "arriveRadius"},
    };
    for (const Case& c : broken) {
        auto r = LoadBotRoute(Write("broken.json", c.text));
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_NE(r.error.find(c.why), std::string::npos) << c.text << " → " << r.error;
    }
    EXPECT_NE(LoadBotRoute("/nonexistent/route.json").error.find("no route file"), std::string::npos);
}

TEST(PoseLog, LinesRoundTripAndJunkIsRefused) {
    PoseSample s;
    s.unixMs = 1798757641333;
    s.observer = 1;
    s.subject = 18446744073709551615ull;
    s.x = -10.002f;
    s.y = 0.5f;
    s.z = 94.74f;
    s.yawDegrees = -179.5f;
    s.speed = 13.227f;
    auto back = ParsePoseLine(FormatPoseLine(s));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->unixMs, s.unixMs);
    EXPECT_EQ(back->observer, s.observer);
    EXPECT_EQ(back->subject, s.subject);
    EXPECT_NEAR(back->x, s.x, 1e-3);
    EXPECT_NEAR(back->z, s.z, 1e-3);
    EXPECT_NEAR(back->yawDegrees, s.yawDegrees, 1e-2);
    EXPECT_NEAR(back->speed, s.speed, 1e-3);
    for (const char* junk : {"", "1 2 3", "1 2 3 4 5 6 7 x", "1 2 3 4 5 6 7 8 9"}) EXPECT_FALSE(ParsePoseLine(junk)) << junk;
}

TEST(Bots, AHostAndTwoBotsInOneProcessRideTheRouteAndSeeEachOther) {
    ServerProcess server;
    GameProcess host("bot host", {"--services", server.url(), "--host", "Robos", "--capacity", "4"});
    std::string code;
    ASSERT_TRUE(host.WaitFor([&] {
        std::string out = host.Stdout();
        if (out.find('\n') == std::string::npos) return false;
        code = out.substr(0, out.find('\n'));
        return true;
    })) << host.Log();
    const std::string poses = servicestest::TempDir("poses") + "/pose";
    GameProcess bots("bots", {"--services", server.url(), "--join-code", code, "--bots", "2", "--pose-log", poses});

    // Each bot logs itself and both others, and has ridden well away from its spawn point.
    auto settled = [&](int i) {
        std::map<uint64_t, std::vector<PoseSample>> seen;
        uint64_t self = 0;
        for (const PoseSample& s : ReadPoses(poses + "." + std::to_string(i))) {
            seen[s.subject].push_back(s);
            if (s.subject == s.observer) self = s.subject;
        }
        if (seen.size() < 3 || !seen.count(self)) return false;
        const auto& mine = seen[self];
        return std::hypot(mine.back().x - mine.front().x, mine.back().z - mine.front().z) > 30;
    };
    EXPECT_TRUE(bots.WaitFor([&] { return settled(0) && settled(1); }, 60)) << bots.Log();

    // What bot 0 draws of bot 1 follows bot 1's own pose: near where bot 1 was at that moment.
    const auto first = ReadPoses(poses + ".0"), second = ReadPoses(poses + ".1");
    ASSERT_FALSE(second.empty());
    const uint64_t other = second.front().observer;
    int compared = 0, close = 0;
    for (const PoseSample& seen : first) {
        if (seen.subject != other || seen.observer == other) continue;
        for (const PoseSample& truth : second) {
            if (truth.subject != other || std::llabs(truth.unixMs - seen.unixMs) > 60) continue;
            ++compared;
            // Up to a few hundred milliseconds behind at route speeds (≤ 16 m/s), plus slack for a loaded machine.
            if (std::hypot(truth.x - seen.x, truth.z - seen.z) < 8) ++close;
            break;
        }
    }
    ASSERT_GT(compared, 20);
    EXPECT_GE(close, compared * 9 / 10) << close << " of " << compared;
    EXPECT_EQ(bots.Stop(), 0) << bots.Log();
    EXPECT_EQ(host.Stop(), 0) << host.Log();
}
