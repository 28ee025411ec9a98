// The lobby and sign-in API of the real rodalivre-services process on loopback.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <set>
#include <thread>

#include "ServerProcess.h"
#include "net/relay-protocol/Crypto.h"
#include "services/TokenSigner.h"

using namespace servicestest;

namespace {

// Makes a room with one entry of each visibility: START_KEY is for members and VERSION is public.
// Tests compare the two to see what a reply shows to whom, so changing either visibility here
// changes what they prove.
json RoomBody(const std::string& name, int maxPlayers, bool isPrivate = false, const std::string& joinCode = "JC") {
    return json{{"name", name},
                {"maxPlayers", maxPlayers},
                {"isPrivate", isPrivate},
                {"data",
                 {{"START_KEY", {{"visibility", "member"}, {"value", joinCode}}},
                  {"VERSION", {{"visibility", "public"}, {"value", "1.2.3"}}}}}};
}

// Builds the body of a room list request, newest rooms first. The default token becomes JSON null,
// which asks for the first page; later pages pass the continuationToken of the reply before.
json ListQuery(const std::string& nameContains = "", int count = 10, const json& token = nullptr) {
    // Filter values are sent as text even for numbers. This filter must stay first, because the
    // full room test changes it through index 0.
    json filters = json::array({{{"field", "AvailableSlots"}, {"op", "GT"}, {"value", "-1"}}});
    if (!nameContains.empty()) filters.push_back({{"field", "Name"}, {"op", "CONTAINS"}, {"value", nameContains}});
    return json{{"count", count},
                {"sampleResults", false},
                {"filters", filters},
                {"order", json::array({{{"field", "Created"}, {"asc", false}}})},
                {"continuationToken", token}};
}

// Checks that an error is told twice in the same way, as HTTP status and inside the JSON body,
// along with a reason number that separates errors sharing a status. Missing fields read as 0 and
// so fail the comparison.
void ExpectError(const Reply& r, int status, int reason) {
    EXPECT_EQ(r.status, status) << r.raw;
    // Calling value() on something other than an object would throw. The ASSERT returns from this
    // helper alone, and the calling test goes on.
    ASSERT_TRUE(r.body.is_object()) << r.raw;
    EXPECT_EQ(r.body.value("status", 0), status) << r.raw;
    EXPECT_EQ(r.body.value("reason", 0), reason) << r.raw;
    EXPECT_TRUE(r.body.contains("message") && r.body["message"].is_string()) << r.raw;
}

struct Player {
    std::string id, token, credential;
};

// Signs in without a credential, which makes a new installation with a new player id. Calling it
// several times on one Api therefore gives distinct players.
Player SignIn(Api& api) {
    json j = api.SignIn();
    return {j["playerId"], j["token"], j["credential"]};
}

}  // namespace

TEST(LobbyFlow, HostOpensRoomAndOthersJoinByIdAndByCode) {
    ServerProcess server;
    Api api(server.httpPort);
    Player host = SignIn(api), rider = SignIn(api), coder = SignIn(api);

    // The allocation comes before the room because its join code is stored in the room's member
    // data, where joiners later pick it up.
    Reply alloc = api.Post("/v1/relay/allocations", {{"maxConnections", 5}}, host.token);
    ASSERT_EQ(alloc.status, 201) << alloc.raw;
    const std::string allocationId = alloc.body["allocationId"];
    Reply code = api.Call("GET", "/v1/relay/allocations/" + allocationId + "/join-code", "", host.token);
    ASSERT_EQ(code.status, 200) << code.raw;
    const std::string joinCode = code.body["joinCode"];

    // The name ends in a zero-width space, which must be accepted; a control character such as
    // U+0001 is refused in the bad input test.
    Reply created = api.Post("/v1/lobbies", RoomBody("Sala\u200B", 5, false, joinCode), host.token);
    ASSERT_EQ(created.status, 201) << created.raw;
    const std::string id = created.body["id"];
    const std::string lobbyCode = created.body["lobbyCode"];
    EXPECT_EQ(created.body["data"]["START_KEY"]["value"], joinCode);
    EXPECT_EQ(created.body["players"].size(), 1u) << "the host is a member";
    ASSERT_EQ(lobbyCode.size(), 6u);
    // These four are easily confused when a code is read and typed by hand.
    EXPECT_EQ(lobbyCode.find_first_of("IO01"), std::string::npos);

    Reply listed = api.Post("/v1/lobbies/query", ListQuery(), rider.token);
    ASSERT_EQ(listed.status, 200) << listed.raw;
    ASSERT_EQ(listed.body["results"].size(), 1u);
    const json& seen = listed.body["results"][0];
    EXPECT_EQ(seen["id"], id);
    EXPECT_EQ(seen["data"]["VERSION"]["value"], "1.2.3");
    EXPECT_FALSE(seen["data"].contains("START_KEY"));
    EXPECT_NE(listed.raw.find("1.2.3"), std::string::npos);
    // The search runs over the raw reply, so the code would be found in whatever field it turned
    // up.
    EXPECT_EQ(listed.raw.find(joinCode), std::string::npos) << "member-only value leaked into a query";

    Reply joined = api.Post("/v1/lobbies/" + id + "/join", json::object(), rider.token);
    ASSERT_EQ(joined.status, 200) << joined.raw;
    EXPECT_EQ(joined.body["data"]["START_KEY"]["value"], joinCode);
    // Members are given the room code, while a query returns it as an empty string.
    EXPECT_EQ(joined.body["lobbyCode"], lobbyCode);
    EXPECT_EQ(joined.body["players"].size(), 2u);

    // Room codes are typed by hand: lower case finds the same room.
    std::string lower = lobbyCode;
    // Lowers the letters and leaves digits as they are.
    for (char& c : lower) c = static_cast<char>(std::tolower(c));
    Reply byCode = api.Post("/v1/lobbies/join-by-code", {{"lobbyCode", lower}}, coder.token);
    ASSERT_EQ(byCode.status, 200) << byCode.raw;
    EXPECT_EQ(byCode.body["id"], id);
    EXPECT_EQ(byCode.body["data"]["START_KEY"]["value"], joinCode);
    EXPECT_EQ(byCode.body["players"].size(), 3u);

    // Joining twice changes nothing.
    EXPECT_EQ(api.Post("/v1/lobbies/" + id + "/join", json::object(), rider.token).body["players"].size(), 3u);

    Reply mine = api.Call("GET", "/v1/players/me/lobbies", "", rider.token);
    ASSERT_EQ(mine.status, 200);
    EXPECT_EQ(mine.body["lobbies"], json::array({id}));

    Reply left = api.Call("DELETE", "/v1/lobbies/" + id + "/players/" + rider.id, "", rider.token);
    EXPECT_EQ(left.status, 204) << left.raw;
    EXPECT_EQ(api.Call("GET", "/v1/players/me/lobbies", "", rider.token).body["lobbies"], json::array());
    // Host and coder remain.
    EXPECT_EQ(api.Call("GET", "/v1/lobbies/" + id, "", host.token).body["players"].size(), 2u);
    // The room still exists, so the reason is 16005 for a player who is not in it, and not the
    // 16001 of a missing room.
    ExpectError(api.Call("DELETE", "/v1/lobbies/" + id + "/players/" + rider.id, "", rider.token), 404, 16005);

    // The host leaving deletes nothing by itself; the host may still delete afterwards.
    EXPECT_EQ(api.Call("DELETE", "/v1/lobbies/" + id + "/players/" + host.id, "", host.token).status, 204);
    EXPECT_EQ(api.Call("GET", "/v1/lobbies/" + id, "", coder.token).status, 200);
    // The right to delete belongs to the player who made the room and does not end with
    // membership.
    EXPECT_EQ(api.Call("DELETE", "/v1/lobbies/" + id, "", host.token).status, 204);
}

TEST(LobbyFlow, FullRoomAndDeletedRoomGiveTheirReasons) {
    ServerProcess server;
    Api api(server.httpPort);
    Player host = SignIn(api), second = SignIn(api), third = SignIn(api);
    // The host takes up one of the two places, so a single join fills the room.
    Reply created = api.Post("/v1/lobbies", RoomBody("Dupla", 2), host.token);
    ASSERT_EQ(created.status, 201);
    const std::string id = created.body["id"], code = created.body["lobbyCode"];

    EXPECT_EQ(api.Post("/v1/lobbies/" + id + "/join", json::object(), second.token).status, 200);
    // Both ways in must give the same reason; a full room is a conflict (409), not a missing one.
    ExpectError(api.Post("/v1/lobbies/" + id + "/join", json::object(), third.token), 409, 16004);
    ExpectError(api.Post("/v1/lobbies/join-by-code", {{"lobbyCode", code}}, third.token), 409, 16004);

    // Full rooms stay listed: the room list asks for available slots greater than "-1".
    Reply listed = api.Post("/v1/lobbies/query", ListQuery(), third.token);
    ASSERT_EQ(listed.body["results"].size(), 1u);
    EXPECT_EQ(listed.body["results"][0]["availableSlots"], 0);
    // The full room has 0 available slots: 0 is greater than -1, so the usual list shows it, but 0
    // is not greater than 0, so this one leaves it out.
    json onlyFree = ListQuery();
    onlyFree["filters"][0]["value"] = "0";
    EXPECT_EQ(api.Post("/v1/lobbies/query", onlyFree, third.token).body["results"].size(), 0u);

    ASSERT_EQ(api.Call("DELETE", "/v1/lobbies/" + id, "", host.token).status, 204);
    // After the delete, the room's id and its code lead to the same 404 with 16001, for the former
    // host as well as for others.
    ExpectError(api.Post("/v1/lobbies/" + id + "/join", json::object(), third.token), 404, 16001);
    ExpectError(api.Post("/v1/lobbies/join-by-code", {{"lobbyCode", code}}, third.token), 404, 16001);
    ExpectError(api.Call("GET", "/v1/lobbies/" + id, "", host.token), 404, 16001);
    ExpectError(api.Post("/v1/lobbies/" + id + "/heartbeat", json::object(), host.token), 404, 16001);
    ExpectError(api.Call("DELETE", "/v1/lobbies/" + id, "", host.token), 404, 16001);
    // The second player did not leave; deleting the room takes it off the member's own list.
    EXPECT_EQ(api.Call("GET", "/v1/players/me/lobbies", "", second.token).body["lobbies"], json::array());
}

TEST(LobbyFlow, HeartbeatKeepsARoomListedAndItsAbsenceHidesThenDeletesIt) {
    // Without a heartbeat a room drops out of the list after 0.6 s and is deleted after 1.4 s. The
    // loops below stop at 0.9 s and 2.4 s, which puts the first look between the two limits and
    // the second well past both.
    ServerProcess server({"--lobby-hide-after", "0.6", "--lobby-delete-after", "1.4"});
    Api api(server.httpPort);
    Player host = SignIn(api), viewer = SignIn(api);
    const std::string kept = api.Post("/v1/lobbies", RoomBody("Viva", 4), host.token).body["id"];
    const std::string quiet = api.Post("/v1/lobbies", RoomBody("Quieta", 4), host.token).body["id"];

    // Collected in a set because order does not matter here.
    auto listedIds = [&] {
        std::set<std::string> ids;
        Reply listed = api.Post("/v1/lobbies/query", ListQuery(), viewer.token);
        for (const auto& r : listed.body["results"]) ids.insert(r["id"]);
        return ids;
    };
    EXPECT_EQ(listedIds(), (std::set<std::string>{kept, quiet}));
    // Taken after both rooms were made, so their real age is a little more than elapsed() says.
    // The 0.5 s from the first look to the deletion limit leaves room for that and for slow
    // requests.
    auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    // A heartbeat about every 0.15 s stays well inside the 0.6 s limit, so one late request does
    // not hide the kept room.
    while (elapsed() < 0.9) {
        ASSERT_EQ(api.Post("/v1/lobbies/" + kept + "/heartbeat", json::object(), host.token).status, 204);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    EXPECT_EQ(listedIds(), (std::set<std::string>{kept}));
    // Hidden is not gone: members still reach it until it is deleted.
    EXPECT_EQ(api.Call("GET", "/v1/lobbies/" + quiet, "", host.token).status, 200);
    // The kept room has to go on getting heartbeats here, or it would be deleted along with the
    // quiet one.
    while (elapsed() < 2.4) {
        ASSERT_EQ(api.Post("/v1/lobbies/" + kept + "/heartbeat", json::object(), host.token).status, 204);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    ExpectError(api.Call("GET", "/v1/lobbies/" + quiet, "", host.token), 404, 16001);
    EXPECT_EQ(api.Call("GET", "/v1/lobbies/" + kept, "", host.token).status, 200);
}

TEST(LobbyFlow, PagingReturnsEachRoomOnceNewestFirstWhileRoomsComeAndGo) {
    // One host makes 28 rooms here, while the limit a server starts with refuses the fourth.
    ServerProcess server({"--max-rooms-per-host", "100"});
    Api api(server.httpPort);
    Player host = SignIn(api), viewer = SignIn(api);
    std::vector<std::string> ids;  // creation order
    for (int i = 0; i < 25; ++i) {
        Reply r = api.Post("/v1/lobbies", RoomBody("Sala" + std::to_string(i), 4), host.token);
        ASSERT_EQ(r.status, 201) << r.raw;
        ids.push_back(r.body["id"]);
    }
    // A private room and a room that does not match the name filter are never in these pages.
    api.Post("/v1/lobbies", RoomBody("Sala privada", 4, true), host.token);
    api.Post("/v1/lobbies", RoomBody("Outra", 4), host.token);

    std::vector<std::string> seen;
    std::vector<size_t> sizes;
    json token = nullptr;
    // The page limit ends the test even if the token never becomes null.
    for (int page = 0; page < 5; ++page) {
        // The filter text is in lower case and the names begin with "Sala", so this also checks
        // that CONTAINS ignores case.
        Reply r = api.Post("/v1/lobbies/query", ListQuery("sala", 10, token), viewer.token);
        ASSERT_EQ(r.status, 200) << r.raw;
        sizes.push_back(r.body["results"].size());
        for (const auto& room : r.body["results"]) seen.push_back(room["id"]);
        token = r.body["continuationToken"];
        if (page == 0) {
            // Between pages a new room appears and an unseen one goes away: neither shifts the next page.
            api.Post("/v1/lobbies", RoomBody("Sala nova", 4), host.token);
            // Page one held rooms 24 to 15. Were the token a plain offset of 10, the new room
            // would push room 15 onto page two a second time. The deleted room 2 was due on the
            // last page.
            ASSERT_EQ(api.Call("DELETE", "/v1/lobbies/" + ids[2], "", host.token).status, 204);
        }
        if (token.is_null()) break;
    }
    // Newest first is creation order reversed. The room added between pages is not expected, since
    // it is newer than the point where page two takes up.
    std::vector<std::string> expected(ids.rbegin(), ids.rend());
    expected.erase(std::find(expected.begin(), expected.end(), ids[2]));
    EXPECT_EQ(seen, expected);
    // 25 rooms less the deleted one make 24: rooms 24 to 15, then 14 to 5, then 4, 3, 1 and 0.
    EXPECT_EQ(sizes, (std::vector<size_t>{10, 10, 4}));

    // A made-up token is an error, not a silent return to the first page; an oversized count is
    // refused rather than cut down.
    ExpectError(api.Post("/v1/lobbies/query", ListQuery("", 10, "c1.forged"), viewer.token), 400, 16000);
    ExpectError(api.Post("/v1/lobbies/query", ListQuery("", 101), viewer.token), 400, 16000);
    // Default page size is 10.
    EXPECT_EQ(api.Post("/v1/lobbies/query", json::object(), viewer.token).body["results"].size(), 10u);
}

TEST(SignIn, AnInstallationKeepsItsPlayerIdAcrossRestartsAndTokensRefresh) {
    // The folder is made by the test and handed to both servers, so the player's identity can only
    // carry over through what is stored there.
    std::string data = TempDir("keep");
    std::string credential, playerId;
    {
        // The inner scope destroys this server before the next one starts on the same folder.
        ServerProcess server({}, data);
        Api api(server.httpPort);
        json first = api.SignIn();
        credential = first["credential"];
        playerId = first["playerId"];
        // The credential is what ties an installation to its player: with it the id stays the
        // same, without it a new one is made.
        EXPECT_EQ(api.SignIn(credential)["playerId"], playerId);
        EXPECT_NE(api.SignIn()["playerId"], playerId) << "a new installation gets a new id";
        // Refreshing needs the current token and no credential, and must keep the player.
        Reply refreshed = api.Post("/v1/auth/refresh", json::object(), first["token"]);
        ASSERT_EQ(refreshed.status, 200) << refreshed.raw;
        EXPECT_EQ(refreshed.body["playerId"], playerId);
        EXPECT_GT(refreshed.body["expiresAt"].get<int64_t>(), 0);

        // The file signs the tokens, so its mode must be exactly 0600, with nothing for group or
        // others.
        auto perms = std::filesystem::status(data + "/signing-secret").permissions();
        EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        std::ifstream in(data + "/signing-secret");
        std::string secret;
        in >> secret;
        // Had the secret been read as empty, find would return 0 and fail the check, so an
        // unreadable file cannot pass unnoticed.
        EXPECT_EQ(server.Log().find(secret), std::string::npos) << "the secret appeared in the log";
        EXPECT_EQ(server.Log().find(first["token"].get<std::string>()), std::string::npos) << "a token was logged";
    }
    ServerProcess again({}, data);
    Api api(again.httpPort);
    EXPECT_EQ(api.SignIn(credential)["playerId"], playerId);
    std::string forged = credential;
    // The last character is sure to change: an A becomes B, and anything else becomes A.
    forged.back() = forged.back() == 'A' ? 'B' : 'A';
    ExpectError(api.Post("/v1/auth/anonymous", {{"credential", forged}}), 401, 16007);
    std::filesystem::remove_all(data);
}

// Killed at any moment of its first start, the program leaves a data folder the next start accepts.
TEST(SignIn, AKillDuringTheFirstStartNeverBlocksTheNextOne) {
    for (int i = 0; i < 12; ++i) {
        const std::string data = TempDir("killed") + "/data";
        pid_t pid = -1;
        // The arguments are kept in named strings because posix_spawn takes writable char
        // pointers, which must stay valid during the call. Port 0 lets the system choose a free
        // port, so one address text serves both options.
        std::string binary = RL_SERVICES_BINARY, http = "--http", any = "127.0.0.1:0", relay = "--relay",
                    dir = "--data-dir", log = "--log-level", off = "off";
        char* argv[] = {binary.data(), http.data(), any.data(), relay.data(), any.data(), dir.data(),
                        const_cast<char*>(data.c_str()), log.data(), off.data(), nullptr};
        // Started directly and not through ServerProcess, because the kill has to land at a chosen
        // moment of the start.
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
        // Each round waits 0.5 ms longer, to catch the start at different steps. SIGKILL gives the
        // program no chance to tidy up, and waitpid makes sure it is gone before the next one
        // opens the folder.
        std::this_thread::sleep_for(std::chrono::microseconds(500 * i));  // 0 to 5.5 ms into the start
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        // Starts on whatever the killed process left behind; a half-written file there must not
        // stop it.
        ServerProcess next({}, data);
        EXPECT_EQ(Api(next.httpPort).Call("GET", "/v1/health").status, 200) << "after a kill at " << i * 0.5 << " ms";
    }
}

TEST(Security, MissingForgedAndExpiredTokensAreRefused) {
    ServerProcess server;
    Api api(server.httpPort);
    Player host = SignIn(api);
    const std::string id = api.Post("/v1/lobbies", RoomBody("Sala", 4), host.token).body["id"];

    // Reads the server's own secret, so the test can sign tokens that are wrong in one respect
    // only, such as their age, while the signature is right.
    std::ifstream in(server.dataDir() + "/signing-secret");
    std::string secretText;
    in >> secretText;
    // The file holds the secret as base64url text; the signer needs the decoded bytes, and a
    // failed decode must stop the test before they are used.
    auto secret = services::crypto::Base64UrlDecode(secretText);
    ASSERT_TRUE(secret);
    services::TokenSigner real(services::crypto::Bytes(secret->begin(), secret->end()));
    services::TokenSigner other(services::crypto::RandomBytes(32));
    const int64_t now = std::time(nullptr);

    // The expired token was issued 7200 s ago for 3600 s, so it ended an hour ago. The last one
    // has 32 characters overwritten from index 5, while its signature still belongs to the old
    // text.
    const std::pair<const char*, std::string> tokens[] = {
        {"none", ""},
        {"garbage", "not-a-token"},
        {"signed by another secret", other.IssueToken(host.id, now, 3600)},
        {"expired", real.IssueToken(host.id, now - 7200, 3600)},
        {"credential used as token", host.credential},
        {"player id swapped", real.IssueToken(host.id, now, 3600).replace(5, 32, std::string(32, 'a'))},
    };
    // Each token is tried on listing, creating, joining, allocating and refreshing. Refresh
    // matters most for the expired one: it must not be able to renew itself.
    for (const auto& [what, token] : tokens) {
        SCOPED_TRACE(what);
        ExpectError(api.Post("/v1/lobbies/query", json::object(), token), 401, 16007);
        ExpectError(api.Post("/v1/lobbies", RoomBody("X", 2), token), 401, 16007);
        ExpectError(api.Post("/v1/lobbies/" + id + "/join", json::object(), token), 401, 16007);
        ExpectError(api.Post("/v1/relay/allocations", {{"maxConnections", 2}}, token), 401, 16007);
        ExpectError(api.Post("/v1/auth/refresh", json::object(), token), 401, 16007);
    }
    // The counterpart: a current token signed here with the server's secret is accepted, so the
    // refusals above are due to the tokens and not to the way this test signs.
    EXPECT_EQ(api.Post("/v1/lobbies/query", json::object(), real.IssueToken(host.id, now, 60)).status, 200);
}

TEST(Security, OnlyTheHostHeartbeatsDeletesOrRemovesOthers) {
    ServerProcess server;
    Api api(server.httpPort);
    // The stranger never joins, so the refusals are checked both from inside and from outside the
    // room.
    Player host = SignIn(api), member = SignIn(api), other = SignIn(api), stranger = SignIn(api);
    const std::string id = api.Post("/v1/lobbies", RoomBody("Sala", 5), host.token).body["id"];
    ASSERT_EQ(api.Post("/v1/lobbies/" + id + "/join", json::object(), member.token).status, 200);
    ASSERT_EQ(api.Post("/v1/lobbies/" + id + "/join", json::object(), other.token).status, 200);

    // Neither player tries to remove itself, which a member may do, as shown further down. Both go
    // for somebody else, once an ordinary member and once the host.
    for (const Player* p : {&member, &stranger}) {
        ExpectError(api.Post("/v1/lobbies/" + id + "/heartbeat", json::object(), p->token), 403, 16003);
        ExpectError(api.Call("DELETE", "/v1/lobbies/" + id, "", p->token), 403, 16003);
        ExpectError(api.Call("DELETE", "/v1/lobbies/" + id + "/players/" + other.id, "", p->token), 403, 16003);
        ExpectError(api.Call("DELETE", "/v1/lobbies/" + id + "/players/" + host.id, "", p->token), 403, 16003);
    }
    // Host, member and other are still there: none of the eight refused calls had an effect.
    EXPECT_EQ(api.Call("GET", "/v1/lobbies/" + id, "", host.token).body["players"].size(), 3u);

    // The two allowed removals: the host takes out somebody else, and a member takes out itself.
    EXPECT_EQ(api.Call("DELETE", "/v1/lobbies/" + id + "/players/" + other.id, "", host.token).status, 204);
    EXPECT_EQ(api.Call("DELETE", "/v1/lobbies/" + id + "/players/" + member.id, "", member.token).status, 204);
    EXPECT_EQ(api.Post("/v1/lobbies/" + id + "/heartbeat", json::object(), host.token).status, 204);

    // The relay allocation's join code is the host's to read.
    Reply alloc = api.Post("/v1/relay/allocations", {{"maxConnections", 3}}, host.token);
    const std::string path = "/v1/relay/allocations/" + alloc.body["allocationId"].get<std::string>() + "/join-code";
    // A valid token is not enough, nor is knowing the allocation id: the player must be the one
    // who made it.
    ExpectError(api.Call("GET", path, "", stranger.token), 403, 16003);
    EXPECT_EQ(api.Call("GET", path, "", host.token).status, 200);
}

TEST(Security, PrivateRoomsAreNeverListedAndMemberDataNeverLeaksInQueries) {
    ServerProcess server;
    Api api(server.httpPort);
    Player host = SignIn(api), friendOfHost = SignIn(api), stranger = SignIn(api);
    // Both rooms' join codes contain the word SECRET, so the one search below covers the private
    // room and the member data of the open one.
    Reply hidden = api.Post("/v1/lobbies", RoomBody("Segredo", 4, true, "SECRETJOINCODE"), host.token);
    ASSERT_EQ(hidden.status, 201);
    api.Post("/v1/lobbies", RoomBody("Aberta", 4, false, "OTHERSECRETCODE"), host.token);
    const std::string id = hidden.body["id"], code = hidden.body["lobbyCode"];

    // The host is a member of both rooms and still gets the stranger's view: a query makes no
    // exception for members.
    for (const Player* p : {&host, &stranger}) {
        Reply listed = api.Post("/v1/lobbies/query", ListQuery(), p->token);
        ASSERT_EQ(listed.body["results"].size(), 1u) << listed.raw;
        EXPECT_EQ(listed.body["results"][0]["name"], "Aberta");
        EXPECT_EQ(listed.raw.find("SECRET"), std::string::npos) << listed.raw;
        EXPECT_EQ(listed.body["results"][0]["lobbyCode"], "") << "a room code lets anyone in";
    }
    // Knowing the id does not open a private room, neither for reading nor for joining.
    ExpectError(api.Call("GET", "/v1/lobbies/" + id, "", stranger.token), 403, 16003);
    ExpectError(api.Post("/v1/lobbies/" + id + "/join", json::object(), stranger.token), 403, 16003);
    // The room code acts as the invitation: the same join that fails by id works by code and
    // brings the member data.
    Reply byCode = api.Post("/v1/lobbies/join-by-code", {{"lobbyCode", code}}, friendOfHost.token);
    ASSERT_EQ(byCode.status, 200);
    EXPECT_EQ(byCode.body["data"]["START_KEY"]["value"], "SECRETJOINCODE");
}

// What one player can make the lobby hold or send is bounded: rooms hosted at once, room data, the bytes of a page.
TEST(Security, RoomsPerHostRoomDataAndPageSizeAreCapped) {
    // The 8192 bytes per answer are low enough for six of the padded rooms below to overflow them.
    ServerProcess server({"--max-query-bytes", "8192", "--query-scan-budget", "100"});
    Api api(server.httpPort);
    Player host = SignIn(api), other = SignIn(api);
    std::vector<std::string> rooms;
    for (int i = 0; i < 3; ++i) {
        Reply r = api.Post("/v1/lobbies", RoomBody("Sala " + std::to_string(i), 4), host.token);
        ASSERT_EQ(r.status, 201) << r.raw;
        rooms.push_back(r.body["id"]);
    }
    // The limit counts rooms that exist at the same time, so deleting one makes the next creation
    // possible. It answers with the 403 and 16003 also used for missing rights.
    ExpectError(api.Post("/v1/lobbies", RoomBody("Quarta", 4), host.token), 403, 16003);
    ASSERT_EQ(api.Call("DELETE", "/v1/lobbies/" + rooms[0], "", host.token).status, 204);
    EXPECT_EQ(api.Post("/v1/lobbies", RoomBody("Quarta", 4), host.token).status, 201) << "a freed place can be used";

    json big = RoomBody("Grande", 4);
    // Five values of 2000 characters add 10000 to the room's data, more than one room may hold.
    for (int k = 0; k < 5; ++k) big["data"]["K" + std::to_string(k)] = {{"visibility", "public"}, {"value", std::string(2000, 'v')}};
    ExpectError(api.Post("/v1/lobbies", big, other.token), 400, 16000);

    // Rooms of 1.9 KB public data each: a page asks for ten, the answer stops near 8 KB, and paging finds all.
    std::set<std::string> made;
    // A new player makes each room, because one host could not have six at once.
    for (int i = 0; i < 6; ++i) {
        Player p = SignIn(api);
        json body = RoomBody("Cheia " + std::to_string(i), 4);
        body["data"]["PAD"] = {{"visibility", "public"}, {"value", std::string(1900, 'p')}};
        Reply r = api.Post("/v1/lobbies", body, p.token);
        ASSERT_EQ(r.status, 201) << r.raw;
        made.insert(r.body["id"].get<std::string>());
    }
    std::set<std::string> seen;
    json token = nullptr;
    for (int page = 0; page < 10; ++page) {
        Reply r = api.Post("/v1/lobbies/query", ListQuery("cheia", 10, token), other.token);
        ASSERT_EQ(r.status, 200) << r.raw;
        // Allows 2048 bytes over the set limit, a little more than the padding of one room.
        EXPECT_LE(r.raw.size(), 8192u + 2048u);
        // Six rooms carry 6 x 1900 = 11400 characters of padding alone. The page asks for ten, so
        // getting fewer than six shows that bytes ended it and not the count.
        EXPECT_LT(r.body["results"].size(), 6u);
        for (const auto& l : r.body["results"]) seen.insert(l["id"].get<std::string>());
        token = r.body["continuationToken"];
        if (token.is_null()) break;
    }
    // Rooms cut from one page must turn up on a later one, so the token has to continue after the
    // last room sent and not after the ten asked for.
    EXPECT_EQ(seen, made);
}

// Guessing room codes: after a few wrong codes a player waits, longer each time; an address shared by many players
// gets a far larger allowance, but one too.
TEST(Security, WrongRoomCodesBackOffPerPlayerAndPerAddress) {
    // Small allowances, so that a few wrong codes reach them: three per player and five for the
    // address that all players here share.
    ServerProcess server({"--code-failures-per-player", "3", "--code-failures-per-address", "5"});
    Api api(server.httpPort);
    Player host = SignIn(api), guesser = SignIn(api), friendly = SignIn(api);
    Reply room = api.Post("/v1/lobbies", RoomBody("Secreta", 4, true), host.token);
    const std::string code = room.body["lobbyCode"];
    auto guess = [&](const Player& p, const std::string& c) {
        return api.Post("/v1/lobbies/join-by-code", {{"lobbyCode", c}}, p.token);
    };
    // Three wrong codes, ZZZZZ2 to ZZZZZ4, use up the player's allowance without a wait.
    for (int i = 0; i < 3; ++i) ExpectError(guess(guesser, "ZZZZZ" + std::to_string(2 + i)), 404, 16001);
    ExpectError(guess(guesser, "ZZZZZ9"), 404, 16001);  // the fourth wrong one starts the back-off
    // During the wait even the right code is refused, so the answer tells the guesser nothing
    // about it.
    Reply blocked = guess(guesser, code);
    ExpectError(blocked, 429, 16006);
    EXPECT_EQ(guess(friendly, code).status, 200) << "another player is not held back";
    // A pause of 1.1 s outlasts the first wait. After the next wrong code the same pause is too
    // short, which shows that the wait has grown.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ExpectError(guess(guesser, "ZZZZZ8"), 404, 16001);  // waited out: may try, fails again, waits twice as long
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ExpectError(guess(guesser, code), 429, 16006);

    // The address has spent its allowance (5) with the guesser's wrong codes: one more and a fresh player waits too.
    Player fresh = SignIn(api);
    // This player has one wrong code of its own, below its allowance of three, so the refusal that
    // follows can only come from the address. The refused tries above do not count as wrong codes;
    // if they did, the address would be over its five already and this guess would get 429.
    ExpectError(guess(fresh, "ZZZZZ7"), 404, 16001);
    ExpectError(guess(fresh, code), 429, 16006);
}

TEST(Security, RateLimitIsPerPlayerWithItsOwnReason) {
    // At 0.01 per second one request comes back every 100 s, so nothing is regained while the test
    // runs and the burst of 5 is the whole allowance.
    ServerProcess server({"--rate-burst", "5", "--rate-per-second", "0.01"});
    Api api(server.httpPort);
    Player greedy = SignIn(api), calm = SignIn(api);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(api.Post("/v1/lobbies/query", json::object(), greedy.token).status, 200);
    // The sixth request is refused. The five before it all passed, so signing in did not use up a
    // place.
    ExpectError(api.Post("/v1/lobbies/query", json::object(), greedy.token), 429, 16006);
    EXPECT_EQ(api.Post("/v1/lobbies/query", json::object(), calm.token).status, 200);
}

TEST(BadInput, GetsAJsonErrorAndTheServerKeepsServing) {
    // The body limit is lowered to 4096 so that the body of 100000 spaces goes over it.
    ServerProcess server({"--max-body", "4096"});
    Api api(server.httpPort);
    Player p = SignIn(api);
    // A real room, which the wrong method case aims at and which must still be there at the end.
    const std::string id = api.Post("/v1/lobbies", RoomBody("Sala", 4), p.token).body["id"];
    struct Case {
        const char* what;
        std::string method, path, body;
        int status, reason;
    };
    // The reason tells apart what the status does not: among the 404s, 16001 is a missing room,
    // 16009 an unknown route, 16010 an unknown allocation and 16011 an unknown join code. The huge
    // body is not JSON either, but gets 413 and not 400, so its size is judged first. 1e300 is a
    // valid JSON number that no integer type can hold, so the capacity must be checked before it
    // is converted.
    const Case cases[] = {
        {"malformed JSON", "POST", "/v1/lobbies", "{\"name\": \"x\",", 400, 16000},
        {"not an object", "POST", "/v1/lobbies", "[1,2,3]", 400, 16000},
        {"name of wrong type", "POST", "/v1/lobbies", R"({"name": 7, "maxPlayers": 4})", 400, 16000},
        {"capacity as text", "POST", "/v1/lobbies", R"({"name": "a", "maxPlayers": "4"})", 400, 16000},
        {"capacity zero", "POST", "/v1/lobbies", R"({"name": "a", "maxPlayers": 0})", 400, 16000},
        {"capacity huge", "POST", "/v1/lobbies", R"({"name": "a", "maxPlayers": 1e300})", 400, 16000},
        {"empty name", "POST", "/v1/lobbies", R"({"name": "", "maxPlayers": 4})", 400, 16000},
        {"control character in name", "POST", "/v1/lobbies", "{\"name\": \"a\\u0001\", \"maxPlayers\": 4}", 400, 16000},
        {"bad visibility", "POST", "/v1/lobbies",
         R"({"name": "a", "maxPlayers": 4, "data": {"K": {"visibility": "all", "value": "v"}}})", 400, 16000},
        {"data value not text", "POST", "/v1/lobbies",
         R"({"name": "a", "maxPlayers": 4, "data": {"K": {"visibility": "public", "value": 3}}})", 400, 16000},
        {"slots filter not a number", "POST", "/v1/lobbies/query",
         R"({"filters": [{"field": "AvailableSlots", "op": "GT", "value": "abc"}]})", 400, 16000},
        {"unknown filter field", "POST", "/v1/lobbies/query",
         R"({"filters": [{"field": "Password", "op": "EQ", "value": "1"}]})", 400, 16000},
        {"unknown operator", "POST", "/v1/lobbies/query",
         R"({"filters": [{"field": "Name", "op": "LIKE", "value": "1"}]})", 400, 16000},
        {"sampling asked for", "POST", "/v1/lobbies/query", R"({"sampleResults": true})", 400, 16000},
        {"join code of wrong type", "POST", "/v1/relay/join", R"({"joinCode": 5})", 400, 16000},
        {"unknown join code", "POST", "/v1/relay/join", R"({"joinCode": "ZZZZZZZZ"})", 404, 16011},
        {"allocation size as text", "POST", "/v1/relay/allocations", R"({"maxConnections": "3"})", 400, 16000},
        {"huge body", "POST", "/v1/lobbies", std::string(100000, ' '), 413, 16008},
        {"unknown route", "GET", "/v1/nothing/here", "", 404, 16009},
        {"outside the API", "GET", "/index.html", "", 404, 16009},
        {"wrong method", "PUT", "/v1/lobbies/" + id, "{}", 405, 16009},
        {"lobby id not an id", "GET", "/v1/lobbies/not-an-id", "", 404, 16001},
        {"path climbing", "GET", "/v1/lobbies/..%2F..%2Fetc%2Fpasswd", "", 404, 16009},
        {"unknown allocation", "GET", "/v1/relay/allocations/" + std::string(32, 'f') + "/join-code", "", 404, 16010},
    };
    // Sent with a valid token, so a refusal is about the input and not about who is asking.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectError(api.Call(c.method, c.path, c.body, p.token), c.status, c.reason);
    }
    EXPECT_TRUE(server.Alive());
    EXPECT_EQ(api.Call("GET", "/v1/health").status, 200);
    // The room made at the start is still there and readable, so the refused requests did not
    // damage stored rooms.
    EXPECT_EQ(api.Call("GET", "/v1/lobbies/" + id, "", p.token).status, 200);
}

TEST(Program, HelpListsEveryOptionAndBadOptionsAreRefused) {
    std::string cmd = std::string(RL_SERVICES_BINARY) + " --help";
    // popen passes on standard output alone, so the help text has to be printed there and not on
    // the error stream.
    FILE* f = popen(cmd.c_str(), "r");
    ASSERT_TRUE(f);
    std::string text;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, f)) text.append(buf, n);
    // Asking for help counts as success; pclose also waits for the program to end.
    EXPECT_EQ(pclose(f), 0);
    // The list is kept by hand: an option added to the program is not checked until it is named
    // here.
    for (const char* option : {"--http", "--relay", "--relay-public", "--cert", "--key", "--data-dir", "--token-ttl",
                               "--lobby-hide-after", "--lobby-delete-after", "--max-players", "--relay-idle-timeout",
                               "--relay-alone-timeout", "--relay-bind-timeout", "--max-connections", "--rate-burst",
                               "--rate-per-second", "--max-body", "--max-header-bytes", "--max-headers", "--request-timeout",
                               "--http-max-connections", "--http-max-per-address", "--http-threads", "--log-level",
                               "--max-rooms-per-host", "--max-room-data", "--max-query-bytes", "--query-scan-budget",
                               "--relay-join-ttl", "--relay-joins-per-player", "--relay-joins-per-allocation",
                               "--relay-max-pending", "--relay-pending-per-address", "--sign-in-burst",
                               "--sign-in-per-second", "--code-failures-per-player", "--code-failures-per-address",
                               "--storage", "--version", "--help"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
    std::string bad = std::string(RL_SERVICES_BINARY) + " --http nowhere 2>/dev/null";
    // system returns a wait status, and WEXITSTATUS takes the exit code out of it. Code 2 means
    // the command line could not be understood, for a bad value as well as for an unknown option.
    EXPECT_EQ(WEXITSTATUS(system(bad.c_str())), 2);
    bad = std::string(RL_SERVICES_BINARY) + " --frobnicate 1 2>/dev/null";
    EXPECT_EQ(WEXITSTATUS(system(bad.c_str())), 2);
    // On a shared storage other processes hand out this relay's address, so a relay on every address must say
    // which one is public; the program refuses to start before binding anything.
    bad = std::string(RL_SERVICES_BINARY) + " --data-dir " + TempDir("relay-public") +
          " --storage unix:/nonexistent/redis.sock --http 127.0.0.1:0 --relay 0.0.0.0:0 2>/dev/null";
    // Code 1 and not 2: each option is valid by itself, and the combination is what is refused.
    EXPECT_EQ(WEXITSTATUS(system(bad.c_str())), 1);
}
