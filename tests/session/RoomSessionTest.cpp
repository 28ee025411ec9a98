// Hosting and joining rooms through the real lobby and relay: what a host and its riders see, every failure text,
// the heartbeat, the background checker, the kick and the services going away.
#include <algorithm>

#include "tests/support/RoomKit.h"
#include "tests/support/SessionKit.h"
#include "engine/core/Application.h"
#include "engine/net/RelayTransport.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/PlayerPanel.h"

using namespace roomtest;
using engine::services::DataObject;
using engine::services::DataVisibility;

namespace {

const services::Lobby* Listed(Rooms& rooms, const std::string& id) {
    static services::QueryResponse page;
    auto r = Await(*rooms.tester, rooms.testerServices().QueryLobbies({}));
    if (!r.ok()) return nullptr;
    page = r.value();
    for (const services::Lobby& l : page.Results)
        if (l.Id == id) return &l;
    return nullptr;
}

bool RoomGone(Rooms& rooms, const std::string& id) {
    auto r = Await(*rooms.tester, rooms.testerServices().GetLobby(id));
    return !r.ok() && r.reason == 16001;
}

// A room made by hand by a host of another kind, which may leave out data the game writes. Each room has its own
// host (a player hosts only a few rooms at once).
struct HandMadeRooms {
    Rooms& rooms;
    std::vector<std::unique_ptr<services::ServicesClient>> hosts;
    services::Lobby Make(int capacity, std::map<std::string, DataObject> data) {
        hosts.push_back(std::make_unique<services::ServicesClient>(*rooms.tester, services::ServicesClient::DefaultOptions()));
        services::ServicesClient& host = *hosts.back();
        EXPECT_TRUE(Await(*rooms.tester, host.SignInAnonymously()).ok());
        services::CreateLobbyOptions o;
        o.Data = std::move(data);
        auto r = Await(*rooms.tester, host.CreateLobby("Feita a mao", capacity, o));
        EXPECT_TRUE(r.ok()) << r.error;
        return r.ok() ? r.value() : services::Lobby{};
    }
    services::ServicesClient& LastHost() { return *hosts.back(); }
};

}  // namespace

TEST(RoomSession, HostingWithNothingStoredOpensAListedRoomThatRidersJoinByIdAndByCodeAndLeaveWithTheHost) {
    Rooms rooms;
    RoomPeer& host = rooms.Add("host");
    host.EnterWorld();
    ASSERT_TRUE(rooms.RunUntil([&] { return host.net().IsHost(); })) << host.error();
    EXPECT_EQ(host.relay->mode, 0) << "no stored mode hosts through the relay";
    const services::Lobby room = SessionRelay::Lobby.get(host.w());
    EXPECT_EQ(room.Name, "Error.Name.null");
    EXPECT_EQ(room.MaxPlayers, 5);
    EXPECT_EQ(host.relay->lobbyAll.MaxConnections, 5) << "the relay has as many connections as the room places";
    EXPECT_FALSE(host.loading->activeSelf());
    EXPECT_TRUE(host.listButton->activeSelf());
    EXPECT_EQ(host.roomName->text, room.Name);
    EXPECT_EQ(host.roomCode->text, room.LobbyCode);
    EXPECT_FALSE(room.LobbyCode.empty());
    EXPECT_TRUE(rooms.RunUntilRealtime([&] { return host.Count("Here") == 1; }, 5)) << "the first probe and ping follow the room's creation";

    // Others see the room with its version, never its relay join code.
    const services::Lobby* listed = Listed(rooms, room.Id);
    ASSERT_NE(listed, nullptr);
    ASSERT_TRUE(listed->Data.count("VERSION"));
    EXPECT_EQ(listed->Data.at("VERSION").Value, engine::Application::version());
    EXPECT_FALSE(listed->Data.count("START_KEY"));

    RoomPeer& byId = rooms.Add("client by id", Joining(1, room.Id));
    RoomPeer& byCode = rooms.Add("client by code", Joining(3, room.LobbyCode));
    byId.EnterWorld();
    byCode.EnterWorld();
    rooms.Run(1.0 / 30.0);
    EXPECT_TRUE(byId.loading->activeSelf()) << "the overlay shows while joining";
    ASSERT_TRUE(rooms.RunUntilRealtime([&] { return byId.net().IsConnectedClient() && byCode.net().IsConnectedClient(); }))
        << byId.error() << " / " << byCode.error();
    rooms.Run(0.2);
    for (RoomPeer* c : {&byId, &byCode}) {
        EXPECT_FALSE(c->loading->activeSelf());
        EXPECT_EQ(c->roomName->text, room.Name);
        EXPECT_EQ(c->roomCode->text, room.LobbyCode);
        EXPECT_EQ(SessionRelay::Lobby.get(c->w()).Id, room.Id);
        EXPECT_EQ(c->Count("Joined Relay Server?: True"), 1u);
        EXPECT_TRUE(c->w().log().Contains("joining lobby: "));
    }
    EXPECT_EQ(host.net().ConnectedClientsIds().size(), 3u);
    // Each rider told the host its lobby player id, so a kick can free its place.
    for (uint64_t id : {1ull, 2ull}) EXPECT_FALSE(host.net().LobbyPlayerIdOf(id).empty());

    // The host leaves by its leave control: the room is deleted, every peer ends in the menu.
    host.relay->DestroyThis();
    ASSERT_TRUE(rooms.RunUntilRealtime([&] { return host.inMenu() && byId.inMenu() && byCode.inMenu(); }));
    EXPECT_TRUE(RoomGone(rooms, room.Id));
    EXPECT_EQ(host.error(), "") << "a host that leaves is told nothing";
    for (RoomPeer* c : {&byId, &byCode}) EXPECT_EQ(c->error(), SessionRelay::kClientStoppedText);
    rooms.Run(0.5);
    for (auto& p : rooms.peers) EXPECT_EQ(p->loads, std::vector<int>{1}) << "the menu is loaded once";
}

TEST(RoomSession, AHostingWorldThatEndsDeletesItsRoomOrSaysItIsLeftToExpire) {
    Rooms rooms;
    // The game closes inside its room: the World ends with no frame after it.
    auto endWorld = [&](RoomPeer& p) {
        std::vector<std::string> errors;
        p.w().log().AddSink([&](LogLevel level, std::string_view line) {
            if (level == LogLevel::Error) errors.emplace_back(line);
        });
        std::erase_if(rooms.peers, [&](const auto& q) { return q.get() == &p; });
        return errors;
    };
    RoomPeer& host = rooms.Add("host", Hosting("Fim", 4));
    host.EnterWorld();
    ASSERT_TRUE(rooms.RunUntil([&] { return host.net().IsHost(); })) << host.error();
    const std::string room = SessionRelay::Lobby.get(host.w()).Id;
    EXPECT_EQ(endWorld(host), std::vector<std::string>{});
    EXPECT_TRUE(RoomGone(rooms, room)) << "the room is deleted before the World is gone";

    // With the services gone the deletion cannot be sent: the World still ends, and says what became of the room.
    RoomPeer& stranded = rooms.Add("stranded host", Hosting("Fim", 4));
    stranded.EnterWorld();
    ASSERT_TRUE(rooms.RunUntil([&] { return stranded.net().IsHost(); })) << stranded.error();
    rooms.server.Stop();
    const std::vector<std::string> errors = endWorld(stranded);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Could not delete the room on the way out; it expires without its heartbeat: ", 0), 0u)
        << errors[0];
}

TEST(RoomSession, JoinFailuresTellThePlayerWhyAndReturnToTheMenu) {
    Rooms rooms;
    const std::string version = engine::Application::version();
    HandMadeRooms made{rooms, {}};
    services::Lobby deleted = made.Make(4, {{"START_KEY", {DataVisibility::Member, "NOPE"}}});
    ASSERT_TRUE(Await(*rooms.tester, made.LastHost().DeleteLobby(deleted.Id)).ok());
    services::Lobby full = made.Make(2, {{"START_KEY", {DataVisibility::Member, "NOPE"}}, {"VERSION", {DataVisibility::Public, version}}});
    services::ServicesClient filler(*rooms.tester, services::ServicesClient::DefaultOptions());
    ASSERT_TRUE(Await(*rooms.tester, filler.SignInAnonymously()).ok());
    ASSERT_TRUE(Await(*rooms.tester, filler.JoinLobbyById(full.Id)).ok());
    services::Lobby otherVersion = made.Make(4, {{"START_KEY", {DataVisibility::Member, "NOPE"}}, {"VERSION", {DataVisibility::Public, version + ".1"}}});
    services::Lobby noVersion = made.Make(4, {{"START_KEY", {DataVisibility::Member, "NOPE"}}});
    services::Lobby noKey = made.Make(4, {{"VERSION", {DataVisibility::Public, version}}});

    struct Case {
        const char* what;
        int mode;
        std::string id;
        std::string text;
        bool relayCalled;
    };
    const std::string relayFailed = SessionRelay::kRelayJoinFailedText;
    const Case cases[] = {
        {"a deleted room", 1, deleted.Id, SessionRelay::kLobbyNotFoundText, false},
        {"an unknown code", 3, "ZZZZZZ", SessionRelay::kLobbyNotFoundText, false},
        {"a full room", 1, full.Id, SessionRelay::kLobbyFullText, false},
        {"a full room by code", 3, full.LobbyCode, SessionRelay::kLobbyFullText, false},
        {"another version by code", 3, otherVersion.LobbyCode, SessionRelay::kVersionText, false},
        {"no version by code", 3, noVersion.LobbyCode, SessionRelay::kVersionText, false},
        {"no join key", 1, noKey.Id, SessionRelay::kNoJoinKeyText, true},
        // Joining by id makes no version check: the relay itself refuses the bad join code.
        {"another version by id", 1, otherVersion.Id, relayFailed, true},
    };
    for (const Case& k : cases) {
        RoomPeer& p = rooms.Add(k.what, Joining(k.mode, k.id));
        p.EnterWorld();
        ASSERT_TRUE(rooms.RunUntil([&] { return p.inMenu(); })) << k.what;
        EXPECT_EQ(p.error().substr(0, k.text.size()), k.text) << k.what;
        EXPECT_EQ(p.w().log().Contains("joining relay server: "), k.relayCalled) << k.what;
        EXPECT_FALSE(p.net().IsClient()) << k.what;
        EXPECT_TRUE(p.w().log().Contains(LogLevel::Error, SessionRelay::kStartFailedLog)) << k.what;
    }
}

TEST(RoomSession, HostingFailuresTellThePlayerWhyAndLeaveNoRoomBehind) {
    Rooms rooms;
    struct Case {
        const char* what;
        std::function<void(Prefs&)> prefs;
        std::string text;
    };
    const Case cases[] = {
        {"a relay refusing the capacity", Hosting("Zero", 0), SessionRelay::kHostFailedText},
        {"a lobby refusing the name", Hosting(std::string(120, 'a'), 4), SessionRelay::kCreateLobbyFailedText},
    };
    for (const Case& k : cases) {
        RoomPeer& p = rooms.Add(k.what, k.prefs);
        p.EnterWorld();
        ASSERT_TRUE(rooms.RunUntil([&] { return p.inMenu(); })) << k.what;
        EXPECT_EQ(p.error().substr(0, k.text.size()), k.text) << k.what;
        EXPECT_GT(p.error().size(), k.text.size()) << "the service's own message follows";
        EXPECT_FALSE(p.net().IsClient()) << k.what;
    }
    auto page = Await(*rooms.tester, rooms.testerServices().QueryLobbies({}));
    ASSERT_TRUE(page.ok());
    EXPECT_TRUE(page->Results.empty());

    // Services that do not answer: hosting and joining both say so instead of waiting behind the overlay.
    services::ServicesOptions dead;
    dead.url = "http://127.0.0.1:" + std::to_string(sessiontest::ClosedLoopbackPort());
    dead.connectTimeoutSeconds = 0.5;
    services::ServicesClient::SetDefaultOptions(dead);
    RoomPeer& host = rooms.Add("host, no services", Hosting("Sala", 4));
    RoomPeer& joiner = rooms.Add("joiner, no services", Joining(3, "ABCDEF"));
    host.EnterWorld();
    joiner.EnterWorld();
    ASSERT_TRUE(rooms.RunUntil([&] { return host.inMenu() && joiner.inMenu(); }));
    EXPECT_EQ(host.error().rfind(SessionRelay::kHostFailedText, 0), 0u) << host.error();
    EXPECT_EQ(joiner.error(), SessionRelay::kJoinUnknownText);
}

TEST(RoomHeartbeat, ProbesAndPingsEvery13SecondsUntilFocusIsLostAtTheStartOfACycle) {
    Rooms rooms;
    RoomPeer& host = rooms.Add("host", Hosting("Batida", 5));
    host.EnterWorld();
    ASSERT_TRUE(rooms.RunUntil([&] { return host.net().IsHost(); })) << host.error();
    const std::string id = SessionRelay::Lobby.get(host.w()).Id;
    // A cycle starts 13 s after the last one's probe came back (a probe takes a few frames of real time).
    double previous = 0, now = 0;
    for (size_t beat = 1; beat <= 3; ++beat) {
        ASSERT_TRUE(rooms.RunUntil([&] { return host.Count("Here") == beat; }, 16)) << "beat " << beat;
        now = host.w().time().unscaledTimeD;
        if (beat > 1) {
            EXPECT_GE(now - previous, 13.0) << "beat " << beat;
            EXPECT_LT(now - previous, 16.0) << "beat " << beat;  // plus the frames a probe takes under load
        }
        previous = now;
    }
    EXPECT_NE(Listed(rooms, id), nullptr);

    // Away for a moment around the next cycle start: no more heartbeats for this session, the ride goes on.
    rooms.Run(12);
    host.w().SetFocus(false);
    rooms.Run(2);
    host.w().SetFocus(true);
    rooms.Run(30);
    EXPECT_EQ(host.Count("Here"), 3u);
    EXPECT_TRUE(host.net().IsHost());
    EXPECT_FALSE(host.inMenu()) << "focus came back before the checker's wait ended";
    EXPECT_EQ(host.Count("Waiting for 10 seconds;"), 1u);
    EXPECT_EQ(host.Count("Leaving"), 0u);
}

TEST(RoomHeartbeat, AHostAwayForTheCheckersWholeWaitDeletesItsRoomUnlessRunInTheEditor) {
    for (bool editor : {false, true}) {
        Rooms rooms;
        RoomPeer& host = rooms.Add(editor ? "editor host" : "host", Hosting("Fora", 3));
        host.isEditor = editor;
        host.EnterWorld();
        ASSERT_TRUE(rooms.RunUntil([&] { return host.net().IsHost(); })) << host.error();
        const std::string id = SessionRelay::Lobby.get(host.w()).Id;
        rooms.Run(31);
        host.w().SetFocus(false);
        rooms.Run(29);
        EXPECT_FALSE(host.inMenu()) << "still inside the 30 s wait";
        rooms.Run(2);
        if (editor) {
            EXPECT_FALSE(host.inMenu());
            EXPECT_TRUE(host.net().IsHost());
            EXPECT_EQ(host.Count("Waiting for 10 seconds;"), 0u);
            continue;
        }
        EXPECT_GE(host.Count("Waiting for 10 seconds;"), 1u);
        EXPECT_EQ(host.Count("Leaving"), 1u);
        ASSERT_TRUE(rooms.RunUntil([&] { return host.inMenu() && RoomGone(rooms, id); }, 2));
        EXPECT_FALSE(host.net().IsClient());
    }
}

TEST(RoomHeartbeat, ALostRelayAllocationStoresTheHeartbeatTextAndLeaves) {
    // The host's link to the relay falls silent (its network dropped); the relay forgets it after a second.
    Rooms rooms({"--relay-alone-timeout", "1", "--relay-idle-timeout", "1"});
    RoomPeer& host = rooms.Add("host", Hosting("Sozinha", 4));
    host.EnterWorld();
    // Silenced only once bound: an allocation whose host never bound is kept for the longer bind wait instead.
    auto bound = [&] {
        auto* relay = dynamic_cast<engine::RelayTransport*>(host.net().transport());
        return relay && relay->bound();
    };
    ASSERT_TRUE(rooms.RunUntilRealtime([&] { return host.net().IsHost() && host.Count("Here") == 1 && bound(); }))
        << host.error();
    const std::string id = SessionRelay::Lobby.get(host.w()).Id;
    host.net().transport()->Shutdown();
    const std::string allocation = host.relay->lobbyAll.AllocationId;
    bool gone = false;
    for (int i = 0; i < 60 && !gone; ++i) {
        gone = !Await(host.w(), host.services().GetJoinCode(allocation)).ok();
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(gone) << "the relay released the allocation of the silent host\n" << rooms.server.Log();
    // The next cycle's probe finds it gone.
    ASSERT_TRUE(rooms.RunUntil([&] { return host.inMenu(); }, 15));
    const std::string text = SessionRelay::kHeartbeatText;
    EXPECT_EQ(host.error().substr(0, text.size()), text);
    EXPECT_GT(host.error().size(), text.size()) << "the relay's message follows";
    EXPECT_EQ(host.Count("Leaving"), 1u);
    EXPECT_TRUE(rooms.RunUntil([&] { return RoomGone(rooms, id); }, 2));
}

TEST(RoomHeartbeat, ServicesThatStopAnsweringForAWhileDoNotEndTheRoom) {
    Rooms rooms;
    RoomPeer& host = rooms.Add("host", Hosting("Pausa", 4));
    host.EnterWorld();
    // Simulated time runs ahead of real time while a probe waits for its timeout; the limit is not under test here.
    host.relay->heartbeatGiveUpSeconds = 600;
    ASSERT_TRUE(rooms.RunUntil([&] { return host.net().IsHost() && host.Count("Here") == 1; })) << host.error();
    const std::string id = SessionRelay::Lobby.get(host.w()).Id;
    // A server too busy to answer (a flood of connections, a long pause): probes time out for a few seconds.
    ::kill(rooms.server.pid(), SIGSTOP);
    auto unanswered = [&] {
        for (const auto& [level, text] : host.w().log().lines)
            if (text.find("cannot reach the services") != std::string::npos) return true;
        return false;
    };
    const bool timedOut = rooms.RunUntilRealtime(unanswered, 20, 0.1);
    ::kill(rooms.server.pid(), SIGCONT);
    ASSERT_TRUE(timedOut) << "a probe went unanswered";
    EXPECT_FALSE(host.inMenu()) << host.error();
    EXPECT_TRUE(rooms.RunUntilRealtime([&] { return host.Count("Here") >= 2; }, 20, 0.1)) << host.error();
    EXPECT_TRUE(host.net().IsHost());
    EXPECT_FALSE(host.inMenu());
    EXPECT_EQ(host.Count("Leaving"), 0u);
    EXPECT_NE(Listed(rooms, id), nullptr) << "the room is still listed";
}

TEST(RoomSession, AKickedRiderIsRemovedFromTheRoomAndReturnsToTheMenu) {
    Rooms rooms;
    RoomPeer& host = rooms.Add("host", Hosting("Expulsa", 4));
    host.EnterWorld();
    ASSERT_TRUE(rooms.RunUntil([&] { return host.net().IsHost(); })) << host.error();
    EXPECT_EQ(host.net().capacity, 4) << "the host admits the room's places, not the scene's default";
    const std::string id = SessionRelay::Lobby.get(host.w()).Id;
    RoomPeer& rider = rooms.Add("rider", Joining(1, id));
    rider.EnterWorld();
    ASSERT_TRUE(rooms.RunUntilRealtime([&] { return rider.net().IsConnectedClient(); })) << rider.error();
    auto before = Await(host.w(), host.services().GetLobby(id));
    ASSERT_TRUE(before.ok());
    EXPECT_EQ(before->Players.size(), 2u);

    // The rider's entry in the host's list, as the vehicle makes it.
    PlayerPanel* entry = host.w().CreateObject("entry").AddComponent<PlayerPanel>();
    entry->clientID = rider.net().LocalClientId();
    entry->KickPlayer();
    ASSERT_TRUE(rooms.RunUntilRealtime([&] { return rider.inMenu(); }));
    EXPECT_EQ(rider.error(), SessionRelay::kKickedText) << "told of the kick, not that the room closed";
    bool removed = rooms.RunUntil([&] {
        auto now = Await(host.w(), host.services().GetLobby(id));
        return now.ok() && now->Players.size() == 1;
    }, 2);
    EXPECT_TRUE(removed) << "the lobby frees the kicked rider's place";
    EXPECT_TRUE(host.net().IsHost());
    EXPECT_FALSE(host.inMenu());
}

TEST(RoomSession, ARiderWhoClosesTheGameInARoomFreesItsPlaceForTheNext) {
    Rooms rooms;
    RoomPeer& host = rooms.Add("host", Hosting("Dupla", 2));
    host.EnterWorld();
    ASSERT_TRUE(rooms.RunUntil([&] { return host.net().IsHost(); })) << host.error();
    const std::string id = SessionRelay::Lobby.get(host.w()).Id;
    RoomPeer& first = rooms.Add("first", Joining(1, id));
    first.EnterWorld();
    ASSERT_TRUE(rooms.RunUntilRealtime([&] { return first.net().IsConnectedClient(); })) << first.error();
    auto players = [&] {
        auto now = Await(host.w(), host.services().GetLobby(id));
        return now.ok() ? now->Players.size() : size_t(0);
    };
    ASSERT_EQ(players(), 2u);

    // The rider's game closes in the room: its World goes without passing through the menu's clean-up.
    rooms.peers.erase(std::find_if(rooms.peers.begin(), rooms.peers.end(), [&](auto& p) { return p.get() == &first; }));
    EXPECT_TRUE(rooms.RunUntilRealtime([&] { return players() == 1; }, 15)) << "the host freed the place";
    RoomPeer& second = rooms.Add("second", Joining(1, id));
    second.EnterWorld();
    EXPECT_TRUE(rooms.RunUntilRealtime([&] { return second.net().IsConnectedClient(); }, 15)) << second.error();
    EXPECT_TRUE(host.net().IsHost());
}

TEST(RoomSession, TheServicesGoingAwayMidSessionSendBothSidesToTheMenuWithAText) {
    Rooms rooms;
    RoomPeer& host = rooms.Add("host", Hosting("Queda", 4));
    host.EnterWorld();
    ASSERT_TRUE(rooms.RunUntil([&] { return host.net().IsHost(); })) << host.error();
    RoomPeer& rider = rooms.Add("rider", Joining(3, SessionRelay::Lobby.get(host.w()).LobbyCode));
    rider.EnterWorld();
    ASSERT_TRUE(rooms.RunUntilRealtime([&] { return rider.net().IsConnectedClient(); })) << rider.error();

    ::kill(rooms.server.pid(), SIGKILL);
    // Simulated time runs ahead of real time so the host's next probe comes soon; the rider learns from the relay.
    ASSERT_TRUE(rooms.RunUntilRealtime([&] { return host.inMenu() && rider.inMenu(); }, 20, 0.1));
    EXPECT_EQ(host.error().rfind(SessionRelay::kHeartbeatText, 0), 0u) << host.error();
    EXPECT_EQ(rider.error(), SessionRelay::kClientStoppedText);
}
