// How long a player waits: from pressing host to riding, and from pressing join to seeing the host's rider, with
// the real world scene, the real services on loopback (relay in "dtls") and frames paced at 60 per second. The
// phases in between are timed from the session's own log lines. Baseline: one lobby query round trip.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/content/Content.h"
#include "engine/core/World.h"
#include "engine/net/NetworkManager.h"
#include "engine/prefs/Prefs.h"
#include "engine/services/ServicesClient.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/SessionRelay.h"
#include "game/Física/Scripts/MotoController.h"
#include "tests/services/AwaitTask.h"
#include "tests/services/ServerProcess.h"

namespace {

using Clock = std::chrono::steady_clock;

void Report(const char* name, double value, const char* unit) { std::printf("BENCH %s %.4g %s\n", name, value, unit); }

double Ms(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double, std::milli>(to - from).count(); }

// A game World in the real world scene whose log lines are stamped as they arrive.
struct Player {
    std::unique_ptr<engine::World> world;
    std::vector<std::pair<Clock::time_point, std::string>> lines;  // every log line with when it came

    Player(const std::string& name, const std::shared_ptr<const engine::Content>& content) {
        engine::WorldOptions o;
        o.name = name;
        o.logEcho = false;
        world = std::make_unique<engine::World>(o);
        engine::Content::Install(*world, content);
        world->log().AddSink([this](engine::LogLevel, std::string_view line) { lines.emplace_back(Clock::now(), line); });
    }
    /// When a line starting with prefix was first logged
    Clock::time_point At(const std::string& prefix) const {
        for (const auto& [at, line] : lines)
            if (line.rfind(prefix, 0) == 0) return at;
        return Clock::now();
    }
    bool Riding() const {
        const MotoController* own = MotoController::Owner.get(*world).get();
        return own != nullptr;
    }
    bool SeesAnother() const {
        for (MotoController* m : world->FindObjectsOfType<MotoController>())
            if (!m->IsOwner()) return true;
        return false;
    }
};

template <class Pred>
bool RunUntil(std::vector<Player*> players, Pred pred, double limitSeconds = 10) {
    auto end = Clock::now() + std::chrono::duration<double>(limitSeconds);
    auto last = Clock::now();
    while (Clock::now() < end) {
        if (pred()) return true;
        auto now = Clock::now();
        for (Player* p : players) p->world->RunFrame(std::chrono::duration<double>(now - last).count());
        last = now;
        std::this_thread::sleep_until(now + std::chrono::microseconds(16667));
    }
    return pred();
}

}  // namespace

int main() {
    auto loaded = engine::Content::Load(engine::Content::DefaultDirectory());
    if (!loaded.ok()) {
        std::fprintf(stderr, "bench_session: %s\n", loaded.error.c_str());
        return 1;
    }
    std::shared_ptr<const engine::Content> content = loaded.value();
    servicestest::ServerProcess server;
    engine::services::ServicesOptions so;
    so.url = server.url();
    engine::services::ServicesClient::SetDefaultOptions(so);

    // Baseline: a signed-in player's room query, the shortest thing a session asks of the services.
    engine::World tester;
    auto& testerServices = engine::services::ServicesClient::For(tester);
    servicestest::Await(tester, testerServices.SignInAnonymously());
    double rtt = 1e9;
    for (int i = 0; i < 20; ++i) {
        auto t0 = Clock::now();
        servicestest::Await(tester, testerServices.QueryLobbies({}));
        rtt = std::min(rtt, Ms(t0, Clock::now()));
    }

    const int rounds = 5;
    std::vector<double> hostTimes, joinTimes;
    std::map<std::string, double> phases;
    for (int round = 0; round < rounds; ++round) {
        Player host("host", content), rider("rider", content);
        host.world->prefs().SetInt("Mode", 0);
        host.world->prefs().SetString("LobbyName", "Bench" + std::to_string(round));
        // Signed in at start-up, as the start-up scene does before the menu.
        servicestest::Await(*host.world, engine::services::ServicesClient::For(*host.world).SignInAnonymously());
        servicestest::Await(*rider.world, engine::services::ServicesClient::For(*rider.world).SignInAnonymously());

        const auto pressHost = Clock::now();
        if (!content->LoadScene(*host.world, 2).ok()) return 1;
        if (!RunUntil({&host}, [&] { return host.Riding(); })) {
            std::fprintf(stderr, "bench_session: the host never rode\n");
            return 1;
        }
        hostTimes.push_back(Ms(pressHost, Clock::now()));
        phases["host.room_open_ms"] += Ms(pressHost, host.At("Hosting room with room code "));

        rider.world->prefs().SetInt("Mode", 1);
        rider.world->prefs().SetString("ID", SessionRelay::Lobby.get(*host.world).Id);
        const auto pressJoin = Clock::now();
        if (!content->LoadScene(*rider.world, 2).ok()) return 1;
        if (!RunUntil({&host, &rider}, [&] { return rider.SeesAnother(); })) {
            std::fprintf(stderr, "bench_session: the rider never saw the host\n");
            return 1;
        }
        joinTimes.push_back(Ms(pressJoin, Clock::now()));
        phases["join.lobby_ms"] += Ms(pressJoin, rider.At("Joined lobby"));
        phases["join.relay_allocation_ms"] += Ms(rider.At("Joined lobby"), rider.At("Network client started, connecting"));
        phases["join.connect_ms"] += Ms(rider.At("Network client started, connecting"), rider.At("Connected to the host as client "));
        phases["join.spawn_ms"] += Ms(rider.At("Connected to the host as client "), Clock::now());
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    Report("session.lobby_query_rtt_ms", rtt, "ms");
    Report("session.host_to_ride_ms", median(hostTimes), "ms");
    Report("session.join_to_see_ms", median(joinTimes), "ms");
    Report("session.host_to_ride_vs_query", median(hostTimes) / rtt, "x");
    Report("session.join_to_see_vs_query", median(joinTimes) / rtt, "x");
    for (const auto& [name, total] : phases) Report(("session." + name).c_str(), total / rounds, "ms");
    return 0;
}
