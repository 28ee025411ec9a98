// Scripted bot riders: their route files and pose log lines, and a host with two bots in one process riding
// together through the real services on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include <sys/wait.h>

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
    // The shipped lap rides into a wall on purpose every other lap.
    EXPECT_GT(shipped->crashEveryLaps, 0);
    EXPECT_TRUE(std::any_of(shipped->points.begin(), shipped->points.end(), [](const BotWaypoint& w) { return w.crash; }));

    struct Case { const char* text; const char* why; };
    const Case broken[] = {
        {"[1, 2]", "not a JSON object"},
        {R"({"waypoints": [{"x": 0, "z": 0}]})", "at least two waypoints"},
        {R"({"waypoints": [{"x": 0}, {"x": 1, "z": 1}]})", "malformed"},
        {R"({"waypoints": [{"x": 0, "z": 0, "speed": -3}, {"x": 1, "z": 1}]})", "out of range"},
        {R"({"arriveRadius": 0, "waypoints": [{"x": 0, "z": 0}, {"x": 1, "z": 1}]})", "arriveRadius"},
        {R"({"crashEveryLaps": -1, "waypoints": [{"x": 0, "z": 0}, {"x": 1, "z": 1}]})", "crashEveryLaps"},
        {R"({"waypoints": [{"x": 0, "z": 0, "crash": true}, {"x": 1, "z": 1, "crash": true}]})", "only crash points"},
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
    s.clockUs = 18757641333123;
    s.observer = 1;
    s.subject = 18446744073709551615ull;
    s.x = -10.002f;
    s.y = 0.5f;
    s.z = 94.74f;
    s.yawDegrees = -179.5f;
    s.speed = 13.227f;
    auto back = ParsePoseLine(FormatPoseLine(s));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->clockUs, s.clockUs);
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
    // Joining and riding off take seconds; a machine short of CPU slows both.
    EXPECT_TRUE(bots.WaitFor([&] { return settled(0) && settled(1); }, 120)) << bots.Log();
    // Then a few seconds of riding together to compare: bot 0 has drawn the others a hundred times.
    auto drawnLines = [&] {
        size_t n = 0;
        for (const PoseSample& s : ReadPoses(poses + ".0")) n += s.subject != s.observer;
        return n;
    };
    EXPECT_TRUE(bots.WaitFor([&] { return drawnLines() >= 100; }, 30)) << bots.Log();

    // What bot 0 draws of bot 1 follows bot 1's own pose some constant delay behind (the link, the host's tick and
    // the smoothing): at the delay that fits best, most drawn poses lie close to where bot 1 really was.
    const auto first = ReadPoses(poses + ".0"), second = ReadPoses(poses + ".1");
    ASSERT_FALSE(second.empty());
    const uint64_t other = second.front().observer;
    std::vector<PoseSample> drawn, truth;
    for (const PoseSample& s : first)
        if (s.subject == other) drawn.push_back(s);
    for (const PoseSample& s : second)
        if (s.subject == other) truth.push_back(s);
    ASSERT_GT(drawn.size(), 20u);
    double bestMedian = 1e9;
    int bestLag = 0;
    for (int lag = 0; lag <= 2000; lag += 50) {
        std::vector<double> errors;
        for (const PoseSample& d : drawn) {
            // Where bot 1 really was at that moment, between its two nearest samples (frames slow down under load).
            const int64_t at = d.clockUs - int64_t(lag) * 1000;
            auto b = std::lower_bound(truth.begin(), truth.end(), at,
                                      [](const PoseSample& s, int64_t us) { return s.clockUs < us; });
            if (b == truth.begin() || b == truth.end() || b->clockUs - (b - 1)->clockUs > 500000) continue;
            const PoseSample& a = *(b - 1);
            const float k = static_cast<float>(at - a.clockUs) / static_cast<float>(std::max<int64_t>(1, b->clockUs - a.clockUs));
            errors.push_back(std::hypot(a.x + (b->x - a.x) * k - d.x, a.z + (b->z - a.z) * k - d.z));
        }
        if (errors.size() < drawn.size() / 2) continue;
        std::nth_element(errors.begin(), errors.begin() + errors.size() / 2, errors.end());
        if (errors[errors.size() / 2] < bestMedian) {
            bestMedian = errors[errors.size() / 2];
            bestLag = lag;
        }
    }
    std::printf("bots: bot 0 draws bot 1 %d ms behind, median %.2f m off\n", bestLag, bestMedian);

    // A rider's own lines stand for its physics steps (50 a second): two lines lie whole steps apart, and the path
    // between them is ridden at about the logged speed. A time read at some other moment of the frame is neither.
    size_t moving = 0, offStep = 0, offSpeed = 0;
    for (size_t i = 1; i < truth.size(); ++i) {
        const int64_t dt = truth[i].clockUs - truth[i - 1].clockUs;
        if (dt <= 0 || dt > 200000 || truth[i].speed < 3) continue;
        // A step that changed the speed sharply (a crash into a wall, a bike grinding along it) ends at a speed the
        // path between the lines was not ridden at; the stamps are judged on steady riding.
        if (std::fabs(truth[i].speed - truth[i - 1].speed) > 0.1 * truth[i].speed + 0.3) continue;
        ++moving;
        const int64_t fromStep = (dt + 10000) % 20000 - 10000;
        offStep += std::llabs(fromStep) > 50;
        const double ridden = std::sqrt(std::pow(truth[i].x - truth[i - 1].x, 2) + std::pow(truth[i].y - truth[i - 1].y, 2) +
                                        std::pow(truth[i].z - truth[i - 1].z, 2)) / (double(dt) / 1e6);
        offSpeed += std::fabs(ridden - truth[i].speed) > 0.1 * truth[i].speed + 0.3;
    }
    ASSERT_GT(moving, 50u);
    EXPECT_EQ(offStep, 0u) << "of " << moving;
    EXPECT_LT(offSpeed, moving / 10) << "of " << moving;
    // How smooth the copy is belongs to the net tests; here it must track, not wander off or stand still.
    EXPECT_LT(bestMedian, 5.0) << "best delay " << bestLag << " ms";
    EXPECT_EQ(bots.Stop(), 0) << bots.Log();
    EXPECT_EQ(host.Stop(), 0) << host.Log();
}

namespace {

// Runs the soak's pose analysis on a folder of pose logs: its exit status and what it printed.
std::pair<int, std::string> AnalysePoses(const std::string& dir, int riders) {
    const std::string command = std::string("python3 ") + RL_SOAK_POSES + " " + dir + " " + std::to_string(riders) +
                                " --max-p99 0.5 --max-stall 2 2>&1";
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return {-1, "cannot run " + command};
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    const int status = ::pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Three riders on one circle, 15 m/s, a third of the lap apart, each logging itself at its physics steps and the
// others ten times a second as drawn `lagFor(observer, subject)` seconds behind; `drawn` may move a drawn copy.
void WriteRide(const std::string& dir, double (*lagFor)(uint64_t, uint64_t),
               void (*drawn)(uint64_t, uint64_t, double, PoseSample&), double teleportAt) {
    auto where = [&](uint64_t rider, double t) {
        PoseSample s;
        const double a = 0.3 * t + 2.0944 * double(rider);
        s.x = float(50 * std::cos(a)) + (rider == 2 && t >= teleportAt ? 60.0f : 0.0f);
        s.z = float(50 * std::sin(a));
        s.speed = 15;
        return s;
    };
    const int64_t start = 5'000'000'000;
    for (uint64_t me = 0; me < 3; ++me) {
        std::ofstream log(dir + "/" + (me == 0 ? std::string("host") : "bot" + std::to_string(me)) + ".pose");
        for (int step = 0; step < 3000; ++step) {  // 60 s at 50 steps a second
            if (step % 3 == 2) continue;              // frames of 30 a second run one or two steps
            const double t = step * 0.02;
            PoseSample s = where(me, t);
            s.clockUs = start + step * 20000;
            s.observer = s.subject = me;
            log << FormatPoseLine(s) << '\n';
            if (step % 5 != 0) continue;
            for (uint64_t other = 0; other < 3; ++other) {
                if (other == me) continue;
                PoseSample c = where(other, t - lagFor(me, other));
                c.clockUs = s.clockUs;
                c.observer = me;
                c.subject = other;
                c.speed = 0;
                drawn(me, other, t, c);
                log << FormatPoseLine(c) << '\n';
            }
        }
    }
}

}  // namespace

TEST(SoakAnalysis, EachPairIsComparedAtItsOwnLagAndFaultsAreNotLeftOut) {
    // One hop (the host's view, the host's rider) 0.2 s behind, through the host's relay 0.45 s: one lag for all
    // pairs would put the relayed copies 3.75 m off.
    auto twoLags = [](uint64_t observer, uint64_t subject) { return observer == 0 || subject == 0 ? 0.2 : 0.45; };
    auto asSent = [](uint64_t, uint64_t, double, PoseSample&) {};
    const std::string clean = servicestest::TempDir("poses-clean");
    WriteRide(clean, twoLags, asSent, 30);
    auto [status, out] = AnalysePoses(clean, 3);
    EXPECT_EQ(status, 0) << out;
    float p99 = -1;
    ASSERT_EQ(std::sscanf(out.c_str() + out.find("net.remote_pose_error_p99_m"), "net.remote_pose_error_p99_m %f", &p99), 1) << out;
    EXPECT_LT(p99, 0.05) << out;
    EXPECT_NE(out.find("one hop 200–200 ms, through the host's relay 450–450 ms"), std::string::npos) << out;
    // Rider 2 was moved 60 m at 30 s: left out around that moment only, and said so.
    EXPECT_NE(out.find("1 teleports"), std::string::npos) << out;

    // A copy that stands still for 3 s while its rider rides on: the stall fails the run, and that copy leads the
    // worst ones.
    auto frozen = [](uint64_t observer, uint64_t subject, double t, PoseSample& c) {
        if (observer == 1 && subject == 2 && t >= 20 && t < 23) {
            const double a = 0.3 * (20 - 0.45) + 2.0944 * 2;
            c.x = float(50 * std::cos(a));
            c.z = float(50 * std::sin(a));
        }
    };
    const std::string stuck = servicestest::TempDir("poses-stuck");
    WriteRide(stuck, twoLags, frozen, 1e9);
    std::tie(status, out) = AnalysePoses(stuck, 3);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("a copy stood still for 2.8 s"), std::string::npos) << out;
    EXPECT_NE(out.find("worst copies (p99, p50, lag): bot1's copy of bot2 (id 2)"), std::string::npos) << out;
}
