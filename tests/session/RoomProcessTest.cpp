// Real game processes (headless, each with its own data folder) and the real rodalivre-services on loopback:
// hosting, finding and joining a room as players do, leaving it, and the refusals a player of another version meets.
#include <cctype>

#include <gtest/gtest.h>

#include "tests/support/GameProcess.h"
#include "engine/core/Application.h"
#include "engine/core/World.h"
#include "engine/services/ServicesClient.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/SessionRelay.h"
#include "tests/services/AwaitTask.h"

using namespace roomtest;
using servicestest::Await;
using servicestest::ServerProcess;
namespace services = engine::services;

namespace {

// Follows the room name as the lobby stores it. Players do not type it: the game below joins with
// plain "Sala5" and must still find the room.
constexpr const char* kEndMark = "\xE2\x80\x8B";

// A player outside the rooms, asking the lobby what anybody sees.
struct Onlooker {
    // Must stay declared before client, which is constructed with a reference to it; members are
    // initialised in declaration order.
    engine::World world;
    services::ServicesClient client;
    explicit Onlooker(const std::string& url) : client(world, Options(url)) {
        EXPECT_TRUE(Await(world, client.SignInAnonymously()).ok());
    }
    static services::ServicesOptions Options(const std::string& url) {
        services::ServicesOptions o;
        o.url = url;
        return o;
    }
    // A failed query also gives an empty list, so a caller that expects a room sees a size of 0
    // and not the error.
    std::vector<services::Lobby> Rooms() {
        auto page = Await(world, client.QueryLobbies({}));
        return page.ok() ? page->Results : std::vector<services::Lobby>{};
    }
};

// The room code a headless host prints once its room is open.
std::string RoomCodeOf(GameProcess& host) {
    // Accepts the code only once its line break has arrived, so a half-written line is never taken
    // for it. If none comes before the wait ends, the result is empty, which the callers assert
    // against.
    std::string code;
    host.WaitFor([&] {
        std::string out = host.Stdout();
        if (out.find('\n') == std::string::npos) return false;
        code = out.substr(0, out.find('\n'));
        return true;
    });
    return code;
}

}  // namespace

// Follows one room through its whole life: opened, seen from outside, joined in two ways, and
// deleted when the host quits.
TEST(RoomProcesses, ThreeGamesRideInARoomFoundInTheListAndByALowerCaseCodeAndLeaveWithTheHost) {
    ServerProcess server;
    const std::string url = server.url();
    GameProcess host("host", {"--services", url, "--host", "Sala5", "--capacity", "5"});
    const std::string code = RoomCodeOf(host);
    ASSERT_FALSE(code.empty()) << host.Log();

    Onlooker onlooker(url);
    std::vector<services::Lobby> rooms = onlooker.Rooms();
    ASSERT_EQ(rooms.size(), 1u);
    EXPECT_EQ(rooms[0].Name, std::string("Sala5") + kEndMark) << "named as the hosting form stores it";
    EXPECT_EQ(rooms[0].MaxPlayers, 5);
    // Compares with the version of the test program itself, so the host runs without a version
    // override here.
    EXPECT_EQ(rooms[0].Data["VERSION"].Value, engine::Application::version());
    const std::string roomId = rooms[0].Id;

    std::string lower = code;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    GameProcess byName("by name", {"--services", url, "--join-name", "Sala5"});
    GameProcess byCode("by code", {"--services", url, "--join-code", lower});
    // Each game must count the host and both riders, so all three logs are checked and not only
    // the host's.
    for (GameProcess* p : {&host, &byName, &byCode})
        EXPECT_TRUE(p->WaitForLog("Player list: 3 riders", 40)) << p->Log();
    EXPECT_TRUE(byName.Log().find("joining lobby: " + roomId) != std::string::npos) << "the listed room, by its id";
    EXPECT_TRUE(byCode.Log().find("joining lobby: " + code) != std::string::npos) << "the typed code, upper-cased";

    // The host closes its game: the room goes, both riders are back in the menu with the reason.
    EXPECT_EQ(host.Stop(), 0);
    // The menu scene has loaded twice by then, once at the start and once on the way back. Either
    // of the two texts is accepted as the reason.
    for (GameProcess* p : {&byName, &byCode}) {
        EXPECT_TRUE(p->WaitFor([&] {
            const std::string error = p->Pref("error");
            return p->Count("Scene 1 loaded") == 2 &&
                   (error == SessionRelay::kClientStoppedText || error == SessionRelay::kServerStoppedText);
        })) << p->Log();
    }
    auto gone = Await(onlooker.world, onlooker.client.GetLobby(roomId));
    EXPECT_EQ(gone.reason, 16001) << "the host deleted its room when it quit: " << (gone.ok() ? "still there" : gone.error);
    // Losing the host must not end the riders' games: they are still running and have to close
    // normally.
    EXPECT_EQ(byName.Stop(), 0);
    EXPECT_EQ(byCode.Stop(), 0);
}

// Two exit codes are told apart: 3 for a game that started but was refused the room, 2 for a run
// whose arguments or version are not accepted.
TEST(RoomProcesses, AGameOfAnotherVersionIsToldSoBeforeAnyRelayCallAndARunThatCannotStartFails) {
    ServerProcess server;
    const std::string url = server.url();
    GameProcess host("host 1.10", {"--services", url, "--host", "Nova"}, {"RODALIVRE_GAME_VERSION=1.10"});
    const std::string code = RoomCodeOf(host);
    ASSERT_FALSE(code.empty()) << host.Log();

    // The environment variable sets the version per process, so one build can play both sides.
    GameProcess byCode("1.9 by code", {"--services", url, "--join-code", code}, {"RODALIVRE_GAME_VERSION=1.9"});
    EXPECT_EQ(byCode.Wait(), 3) << byCode.Log();
    EXPECT_EQ(byCode.Pref("error"), SessionRelay::kVersionText);
    // With no such line in the log, the refusal came before the relay was contacted.
    EXPECT_EQ(byCode.Count("joining relay server: "), 0u);

    // In the list the room shows as another version and cannot be joined.
    GameProcess byName("1.9 by name", {"--services", url, "--join-name", "Nova"}, {"RODALIVRE_GAME_VERSION=1.9"});
    EXPECT_EQ(byName.Wait(), 3) << byName.Log();
    // By name the refusal comes even earlier, before the lobby is asked to let the player in.
    EXPECT_EQ(byName.Count("joining lobby: "), 0u);
    EXPECT_TRUE(host.Alive()) << "the host plays on";
    EXPECT_EQ(host.Stop(), 0);

    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
    };
    // The rows cover room options without --host, a room name with a space, hosting and joining at
    // once, and a version that is not numeric.
    const Case refused[] = {
        {{"--capacity", "4"}, {}},
        {{"--private"}, {}},
        {{"--host", "Sala 1"}, {}},
        {{"--host", "A", "--join-code", "B"}, {}},
        {{"--join-code", "ABC"}, {"RODALIVRE_GAME_VERSION=1.x"}},
    };
    for (const Case& k : refused) {
        // Each run gets the working services address, so the refusal must come from the row's own
        // arguments or environment.
        std::vector<std::string> args{"--services", url};
        args.insert(args.end(), k.args.begin(), k.args.end());
        GameProcess p("refused", args, k.env);
        EXPECT_EQ(p.Wait(), 2) << k.args[0] << ": " << p.Log();
    }
}
