// Three rodalivre-services processes on one Redis serve one lobby: whichever process a player asks gives the same
// answer, limits hold across them, an allocation names the relay that holds it, and losing Redis gives 503s that end
// when it is back.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <barrier>
#include <thread>

#include "RedisProcess.h"
#include "RelayPeer.h"
#include "ServerProcess.h"
#include "tests/support/RealTime.h"

using namespace servicestest;

namespace {

// Redis and three processes sharing it and one signing secret.
struct Cluster {
    // Callers pass flags that apply to all three processes; the storage flag is appended last, so
    // each process gets it whatever the caller adds. All three also get the same data directory,
    // which is why a token issued by one is accepted by the others.
    explicit Cluster(std::vector<std::string> extra = {}) {
        const std::string data = TempDir("shared-secret");
        extra.insert(extra.end(), {"--storage", redis.url()});
        for (int i = 0; i < 3; ++i) servers.push_back(std::make_unique<ServerProcess>(extra, data));
    }
    ServerProcess& operator[](size_t i) { return *servers[i]; }
    // Must stay declared before servers: the constructor body needs its url, and since members are
    // destroyed in reverse order the processes stop before the Redis they use.
    RedisProcess redis;
    std::vector<std::unique_ptr<ServerProcess>> servers;
};

// Returns the body of the created room and throws on any status but 201, so callers can read
// fields from it without a check of their own. An empty startKey leaves START_KEY out of the data
// altogether.
json CreateRoom(Api& api, const std::string& token, int maxPlayers, const std::string& startKey = "") {
    json body{{"name", "Pista Norte"}, {"maxPlayers", maxPlayers}, {"data", {{"VERSION", {{"visibility", "public"}, {"value", "1"}}}}}};
    if (!startKey.empty()) body["data"]["START_KEY"] = {{"visibility", "member"}, {"value", startKey}};
    Reply r = api.Post("/v1/lobbies", body, token);
    if (r.status != 201) throw std::runtime_error("create failed: " + r.raw);
    return r.body;
}

// Throws when the query itself fails. Returning false there would let a broken query pass as "not
// listed" in the tests that expect a room to be hidden.
bool Lists(Api& api, const std::string& token, const std::string& id) {
    Reply r = api.Post("/v1/lobbies/query", json::object(), token);
    if (r.status != 200) throw std::runtime_error("query failed: " + r.raw);
    for (const auto& l : r.body["results"])
        if (l["id"] == id) return true;
    return false;
}

}  // namespace

TEST(MultiProcess, ARoomMadeOnOneIsListedOnAnotherAndJoinedOnAThirdThroughTheHostsRelay) {
    Cluster c;
    Api a(c[0].httpPort), b(c[1].httpPort), cc(c[2].httpPort);
    const std::string host = a.SignIn()["token"];
    json hostGrant = a.Post("/v1/relay/allocations", {{"maxConnections", 3}}, host).body;
    // Everything below addresses the relay of the first process, so the test stops here if the
    // grant names another one.
    ASSERT_EQ(hostGrant["relay"]["port"], c[0].relayPort);
    // The join code is read through another process.
    Reply code = b.Call("GET", "/v1/relay/allocations/" + hostGrant["allocationId"].get<std::string>() + "/join-code", "", host);
    ASSERT_EQ(code.status, 200) << code.raw;
    const std::string joinCode = code.body["joinCode"];
    json room = CreateRoom(a, host, 4, joinCode);

    // The rider signs in on the third process and queries the second with that token.
    const std::string rider = cc.SignIn()["token"];
    EXPECT_TRUE(Lists(b, rider, room["id"]));
    Reply joined = cc.Post("/v1/lobbies/join-by-code", {{"lobbyCode", room["lobbyCode"]}}, rider);
    ASSERT_EQ(joined.status, 200) << joined.raw;
    EXPECT_EQ(joined.body["data"]["START_KEY"]["value"], joinCode);
    // Two players: the host, seated by creating the room, and the rider.
    EXPECT_EQ(joined.body["players"].size(), 2u);
    Reply riderGrant = cc.Post("/v1/relay/join", {{"joinCode", joinCode}}, rider);
    ASSERT_EQ(riderGrant.status, 200) << riderGrant.raw;
    EXPECT_EQ(riderGrant.body["relay"]["port"], c[0].relayPort) << "C must send the rider to the relay that holds it";

    // Both peers talk to the first process's relay, although the rider got its grant from the
    // third.
    RelayPeer hostPeer(c[0].relayPort, hostGrant, false), riderPeer(c[0].relayPort, riderGrant.body, false);
    // Bind gives 0 on success and otherwise the refusal as a number, as the astray peer below
    // shows. Both ends have to be bound before anything is sent between them.
    ASSERT_EQ(hostPeer.Bind(), 0);
    ASSERT_EQ(riderPeer.Bind(), 0);
    riderPeer.SendTo(hostPeer.connectionId, "ola");
    auto got = hostPeer.Receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->second, "ola");
    // Another process's relay does not know the allocation.
    RelayPeer astray(c[2].relayPort, riderGrant.body, false);
    EXPECT_EQ(astray.Bind(), static_cast<int>(rp::BindRefusal::Unknown));

    // Deleted through the second process, the room must be gone on the third by its id and on the
    // first by its lobby code.
    EXPECT_EQ(b.Call("DELETE", "/v1/lobbies/" + room["id"].get<std::string>(), "", host).status, 204);
    EXPECT_EQ(cc.Call("GET", "/v1/lobbies/" + room["id"].get<std::string>(), "", rider).status, 404);
    EXPECT_EQ(a.Post("/v1/lobbies/join-by-code", {{"lobbyCode", room["lobbyCode"]}}, rider).status, 404);
}

TEST(MultiProcess, SixtyPlayersRacingForAFourSeatRoomAcrossThreeProcessesGetExactlyThreeSeats) {
    // A sign-in burst of 0 turns that limit off; the test makes 61 sign-ins in quick succession.
    Cluster c({"--sign-in-burst", "0"});
    std::vector<std::unique_ptr<Api>> apis;
    for (int i = 0; i < 3; ++i) apis.push_back(std::make_unique<Api>(c[i].httpPort));
    const std::string host = apis[0]->SignIn()["token"];
    const std::string id = CreateRoom(*apis[0], host, 4)["id"];
    std::vector<std::string> tokens;
    // Tokens are fetched before the race, so the threads compete on the join alone. With i % 3
    // each process signs in 20 players, and the same split is used for the joins.
    for (int i = 0; i < 60; ++i) tokens.push_back(apis[i % 3]->SignIn()["token"]);

    std::atomic<int> seated{0}, full{0}, other{0};
    // The count has to equal the number of threads: with fewer arrivals the barrier would never
    // open and the joins below would hang.
    std::barrier start(60);
    std::vector<std::thread> players;
    for (int i = 0; i < 60; ++i)
        players.emplace_back([&, i] {
            // Each thread has its own client, made before the barrier, so that no client is shared
            // and its setup does not spread out the start.
            Api mine(c[i % 3].httpPort);
            start.arrive_and_wait();
            Reply r = mine.Call("POST", "/v1/lobbies/" + id + "/join", "", tokens[i]);
            (r.status == 200 ? seated : r.status == 409 ? full : other)++;
        });
    for (auto& t : players) t.join();
    // The host holds one of the four seats, so 3 are left and 60 - 3 = 57 players must get 409.
    // Anything else, such as a 503, lands in other and fails the test.
    EXPECT_EQ(seated.load(), 3);
    EXPECT_EQ(full.load(), 57);
    EXPECT_EQ(other.load(), 0);
    // The answers alone could add up while the stored room is overfilled, so the room is read back
    // through a process other than the one that created it.
    Reply room = apis[2]->Call("GET", "/v1/lobbies/" + id, "", host);
    EXPECT_EQ(room.body["players"].size(), 4u);
    EXPECT_EQ(room.body["availableSlots"], 0);
}

TEST(MultiProcess, OneHostCreatingRoomsOnAllThreeAtOnceGetsNoMoreThanItsLimit) {
    Cluster c({"--max-rooms-per-host", "2"});
    const std::string host = Api(c[0].httpPort).SignIn()["token"];
    std::atomic<int> created{0}, refused{0}, other{0};
    // Thirty requests, ten per process, are released together. Were the limit counted per process,
    // up to 2 * 3 = 6 rooms could be created instead of 2.
    std::barrier start(30);
    std::vector<std::thread> creators;
    for (int i = 0; i < 30; ++i)
        creators.emplace_back([&, i] {
            Api mine(c[i % 3].httpPort);
            const std::string body = json{{"name", "Pista " + std::to_string(i)}, {"maxPlayers", 4}}.dump();
            start.arrive_and_wait();
            Reply r = mine.Call("POST", "/v1/lobbies", body, host);
            if (r.status == 403) {
                EXPECT_EQ(r.body["reason"], 16003) << r.raw;
            }
            (r.status == 201 ? created : r.status == 403 ? refused : other)++;
        });
    for (auto& t : creators) t.join();
    EXPECT_EQ(created.load(), 2);
    EXPECT_EQ(refused.load(), 28);
    EXPECT_EQ(other.load(), 0);
    // Read through the second process, the host's list must match the number of 201 answers.
    Reply mine = Api(c[1].httpPort).Call("GET", "/v1/players/me/lobbies", "", host);
    EXPECT_EQ(mine.body["lobbies"].size(), 2u);
}

TEST(MultiProcess, HeartbeatsAndTheirExpiryAreSeenByEveryProcess) {
    Cluster c({"--lobby-hide-after", "1", "--lobby-delete-after", "2.5"});
    Api a(c[0].httpPort), b(c[1].httpPort), cc(c[2].httpPort);
    const std::string host = a.SignIn()["token"];
    const std::string id = CreateRoom(a, host, 4)["id"];
    for (Api* api : {&a, &b, &cc}) EXPECT_TRUE(Lists(*api, host, id));
    // 1.3 s lies between the hide time of 1 s and the delete time of 2.5 s, so the room is hidden
    // but still there for the heartbeat to bring back. Keep it between the two when changing
    // either flag.
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    for (Api* api : {&a, &b, &cc}) EXPECT_FALSE(Lists(*api, host, id)) << "hidden without a heartbeat";
    EXPECT_EQ(b.Call("POST", "/v1/lobbies/" + id + "/heartbeat", "", host).status, 204);
    for (Api* api : {&a, &b, &cc}) EXPECT_TRUE(Lists(*api, host, id)) << "a heartbeat through B shows it again";
    // No heartbeat past the delete time: some process's sweeper deletes it, and every process sees it gone.
    bool gone = false;
    // Sleeps up to 60 * 100 ms = 6 s in total, well past the 2.5 s that run from the last
    // heartbeat. Reading the room must not count as a heartbeat, or this polling would keep it
    // alive.
    for (int i = 0; i < 60 && !gone; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gone = cc.Call("GET", "/v1/lobbies/" + id, "", host).status == 404;
    }
    EXPECT_TRUE(gone);
    EXPECT_EQ(a.Call("GET", "/v1/lobbies/" + id, "", host).status, 404);
}

TEST(MultiProcess, APlayersRateLimitIsOneBucketWhicheverProcessItAsks) {
    // At 0.01 per second one request is regained only after 100 s, so refilling plays no part in
    // the counts below.
    Cluster c({"--rate-burst", "9", "--rate-per-second", "0.01"});
    std::vector<std::unique_ptr<Api>> apis;
    for (int i = 0; i < 3; ++i) apis.push_back(std::make_unique<Api>(c[i].httpPort));
    const std::string token = apis[0]->SignIn()["token"];
    int ok = 0, limited = 0;
    // Each process gets 5 of the 15 requests. With a bucket of 9 per process all 15 would pass;
    // with a shared one 9 pass and 6 are refused. The sign-in above must not draw from the bucket
    // for this to hold.
    for (int i = 0; i < 15; ++i) {
        Reply r = apis[i % 3]->Call("GET", "/v1/players/me/lobbies", "", token);
        (r.status == 200 ? ok : limited) += 1;
        if (r.status != 200) {
            EXPECT_EQ(r.status, 429) << r.raw;
        }
    }
    EXPECT_EQ(ok, 9);
    EXPECT_EQ(limited, 6);
}

TEST(MultiProcess, LosingRedisGives503WithAReasonAndServiceReturnsWithIt) {
    Cluster c;
    Api a(c[0].httpPort), b(c[1].httpPort);
    const std::string host = a.SignIn()["token"];
    CreateRoom(a, host, 4);
    c.redis.Stop();
    for (int i = 0; i < 3; ++i) {
        Api api(c[i].httpPort);
        for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
                 {"POST", "/v1/lobbies/query"}, {"POST", "/v1/auth/anonymous"}, {"POST", "/v1/relay/allocations"}}) {
            // The allocation request carries a valid body, so that a complaint about its content
            // cannot take the place of the 503.
            Reply r = api.Call(method, path, method == "POST" && path.ends_with("allocations") ? R"({"maxConnections":2})" : "{}", host);
            EXPECT_EQ(r.status, 503) << path << " " << r.raw;
            EXPECT_EQ(r.body["reason"], 16013) << r.raw;
        }
        // Health is asked without a token and must not depend on the storage.
        EXPECT_EQ(api.Call("GET", "/v1/health").status, 200) << "the process itself is fine";
    }
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(c[i].Alive());

    c.redis.Start();  // empty: this Redis kept nothing on disk
    Reply created;
    // Retries for about 5 s, since the process may take a moment to notice that Redis is back. The
    // host's token dates from before the outage and must still be accepted, although the new Redis
    // is empty.
    for (int i = 0; i < 50 && created.status != 201; ++i) {
        created = b.Post("/v1/lobbies", {{"name", "De volta"}, {"maxPlayers", 2}}, host);
        if (created.status != 201) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(created.status, 201) << created.raw;
    EXPECT_TRUE(Lists(a, host, created.body["id"]));
    EXPECT_NE(c[0].Log().find("storage unreachable"), std::string::npos);
    EXPECT_NE(c[1].Log().find("storage reachable again"), std::string::npos);
}

TEST(MultiProcess, AllocationsOfAProcessThatStopsAreReleasedByTheOthers) {
    Cluster c;
    Api a(c[0].httpPort), b(c[1].httpPort);
    const std::string host = a.SignIn()["token"];
    json grant = a.Post("/v1/relay/allocations", {{"maxConnections", 2}}, host).body;
    RelayPeer peer(c[0].relayPort, grant, false);
    ASSERT_EQ(peer.Bind(), 0);
    const std::string path = "/v1/relay/allocations/" + grant["allocationId"].get<std::string>() + "/join-code";
    // Shows that the second process can see the allocation while its owner lives, so the 404
    // awaited below means it was released, not that it was never visible.
    ASSERT_EQ(b.Call("GET", path, "", host).status, 200);
    ::kill(c[0].pid(), SIGKILL);  // no clean stop: its relay just stops saying that it runs
    int status = 404;
    // Waits up to 100 * 100 ms = 10 s plus the calls, leaving the loop at the first 404. If the
    // allocation is never released, status keeps its last value and the check after the loop
    // fails.
    for (int i = 0; i < 100; ++i) {
        status = b.Call("GET", path, "", host).status;
        if (status == 404) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(status, 404);
}

namespace {

// Something that takes Redis's place and never answers: it accepts every connection and reads nothing, as a Redis
// stopped mid-command (SIGSTOP, a full disk with a blocking save, a dead machine behind a live proxy) would.
class SilentListener {
public:
    // Binds to port 0 so that the kernel picks a free port, then reads it back with getsockname.
    // The thread starts last, once the socket is listening and port is set.
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 256) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            throw std::runtime_error("cannot listen");
        port = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            while (!stop_) {
                // The 50 ms timeout lets the loop look at stop_ again even if nobody connects; a
                // blocking accept could keep the destructor waiting forever.
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 50) > 0)
                    if (int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); c >= 0) held_.push_back(c);
            }
        });
    }
    // The thread is joined before anything is closed, because it polls fd_ and appends to held_
    // without a lock.
    ~SilentListener() {
        stop_ = true;
        thread_.join();
        for (int c : held_) ::close(c);
        ::close(fd_);
    }
    int port = 0;

private:
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    // Accepted connections are kept open until the end: closing one would tell the client at once
    // that it failed, instead of leaving it to wait for its timeout.
    std::vector<int> held_;
    std::thread thread_;
};

}  // namespace

TEST(MultiProcess, AHungRedisHoldsUpNeitherHealthNorTheAnswerThatItIsUnavailable) {
    // Declared before the server, so it is destroyed after it and stays silent but connected for
    // the server's whole life.
    SilentListener hung;
    // Limits off, so signing in needs no storage; a short storage timeout keeps the test quick.
    ServerProcess server({"--storage", "redis://127.0.0.1:" + std::to_string(hung.port), "--sign-in-burst", "0",
                          "--rate-burst", "0", "--storage-timeout", "1", "--storage-workers", "4", "--http-threads",
                          "4"});
    const std::string token = Api(server.httpPort).SignIn()["token"];
    // More storage requests at once than the process has event loops and storage threads together.
    constexpr int kWaiting = 10;
    // Sized up front, so each thread writes only its own element and nothing moves; the results
    // are read after the joins.
    std::vector<Reply> answers(kWaiting);
    std::vector<double> took(kWaiting);
    std::vector<std::thread> waiting;
    for (int i = 0; i < kWaiting; ++i)
        waiting.emplace_back([&, i] {
            const auto start = std::chrono::steady_clock::now();
            answers[i] = Api(server.httpPort).Post("/v1/lobbies/query", json::object(), token);
            took[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // every one of them is in the process now
    double slowestHealth = 0;
    Api health(server.httpPort);
    // Ten probes 50 ms apart run from about 200 ms to 700 ms after the requests start, inside the
    // 1 s storage timeout, so they are made while the storage calls still hang.
    for (int i = 0; i < 10; ++i) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(health.Call("GET", "/v1/health").status, 200);
        slowestHealth = std::max(slowestHealth, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (auto& t : waiting) t.join();
    // The bound is below what a blocked probe would take: one sent at 200 ms and stuck until the 1
    // s timeout would need about 800 ms.
    EXPECT_LT(slowestHealth, support::RealSeconds(0.5)) << "health waited on the storage";
    // Four storage threads take four of the ten requests and the rest wait for a thread. The worst
    // case is 1 s of waiting plus 1 s for the call, and the limit of 2.8 leaves 0.8 s for
    // overhead.
    for (int i = 0; i < kWaiting; ++i) {
        EXPECT_EQ(answers[i].status, 503) << answers[i].raw;
        EXPECT_EQ(answers[i].body["reason"], 16013) << answers[i].raw;
        // One wait for a storage thread and one call, each bounded by the storage timeout.
        EXPECT_LT(took[i], support::RealSeconds(2.8)) << "request " << i;
    }
    EXPECT_TRUE(server.Alive());
}
