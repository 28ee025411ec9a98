// The UDP relay of the real rodalivre-services process: binds, forwarding, capacity and the DTLS record checks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "RelayPeer.h"
#include "ServerProcess.h"
#include "tests/support/RealTime.h"

using namespace servicestest;

namespace {

// What the host gets from the relay API: its own grant, fit for the RelayPeer constructor, and the
// code others join with.
struct Room {
    json host;
    std::string joinCode;
};

// Takes two requests, since the join code is fetched separately from the allocation. A status
// other than 201 throws with the raw answer, so the test stops there rather than at a missing JSON
// field later.
Room OpenAllocation(Api& api, const std::string& token, int maxConnections) {
    Room room;
    Reply r = api.Post("/v1/relay/allocations", {{"maxConnections", maxConnections}}, token);
    if (r.status != 201) throw std::runtime_error(r.raw);
    room.host = r.body;
    room.joinCode = api.Call("GET", "/v1/relay/allocations/" + r.body["allocationId"].get<std::string>() + "/join-code",
                             "", token)
                        .body["joinCode"];
    return room;
}

// Returns a grant that can be given to RelayPeer directly. Tests call it several times with one
// token and use each answer as a separate connection.
json Join(Api& api, const std::string& token, const std::string& code) {
    Reply r = api.Post("/v1/relay/join", {{"joinCode", code}}, token);
    if (r.status != 200) throw std::runtime_error(r.raw);
    return r.body;
}

using Clock = std::chrono::steady_clock;

// Asks for `path` until the answer has `status` (at most 15 s: a deadline, not a pause); the last answer.
Reply AwaitAnswer(Api& api, const std::string& path, const std::string& token, int status) {
    Reply r = api.Call("GET", path, "", token);
    for (auto until = support::RealDeadline(std::chrono::seconds(15)); r.status != status && Clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        r = api.Call("GET", path, "", token);
    }
    return r;
}

// The parameter switches DTLS on (true) or leaves the peers on plain UDP (false).
class RelayModes : public ::testing::TestWithParam<bool> {};

}  // namespace

TEST_P(RelayModes, HostAndClientsExchangeDatagramsOnlyWithinTheirAllocation) {
    const bool dtls = GetParam();
    ServerProcess server;
    Api api(server.httpPort);
    std::string hostToken = api.SignIn()["token"], riderToken = api.SignIn()["token"];
    Room a = OpenAllocation(api, hostToken, 4);
    // Both allocations come from the same host token, and the same rider token joins both, so what
    // keeps them apart below can only be the allocation and not the player.
    Room b = OpenAllocation(api, hostToken, 4);

    RelayPeer host(server.relayPort, a.host, dtls), rider(server.relayPort, Join(api, riderToken, a.joinCode), dtls);
    RelayPeer otherHost(server.relayPort, b.host, dtls), outsider(server.relayPort, Join(api, riderToken, b.joinCode), dtls);
    // In DTLS mode the handshake must precede the bind, because Bind sends through the session
    // that Handshake creates.
    for (RelayPeer* p : {&host, &rider, &otherHost, &outsider}) {
        if (dtls) {
            ASSERT_TRUE(p->Handshake());
        }
        ASSERT_EQ(p->Bind(), 0);
    }
    EXPECT_EQ(rider.hostConnectionId, host.connectionId) << "a joiner learns the host's connection";

    rider.SendTo(host.connectionId, "ola host");
    auto got = host.Receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first, rider.connectionId);
    EXPECT_EQ(got->second, "ola host");
    // A payload of 1200 bytes checks that a large datagram passes whole in both modes while still
    // fitting the peer's 2048 byte receive buffer.
    host.SendTo(rider.connectionId, std::string(1200, 'x'));
    got = rider.Receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->second.size(), 1200u);

    // A member of allocation B cannot reach A's host, and A's host cannot reach B's client.
    outsider.SendTo(host.connectionId, "intruso");
    host.SendTo(outsider.connectionId, "vazamento");
    // A dropped datagram gives no answer, so 200 ms of silence is the evidence. The successful
    // exchanges before and after show that the silence is not a dead relay.
    EXPECT_FALSE(host.Receive(200));
    EXPECT_FALSE(outsider.Receive(200));
    // B still works for its own members.
    outsider.SendTo(otherHost.connectionId, "oi");
    EXPECT_TRUE(otherHost.Receive());
}

INSTANTIATE_TEST_SUITE_P(UdpAndDtls, RelayModes, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "dtls" : "udp"; });

TEST(Relay, BindsWithAWrongMacOrAReplayedBindAreRefused) {
    ServerProcess server;
    Api api(server.httpPort);
    std::string token = api.SignIn()["token"];
    Room a = OpenAllocation(api, token, 2);
    RelayPeer host(server.relayPort, a.host, false);
    ASSERT_EQ(host.Bind(), 0);

    RelayPeer forger(server.relayPort, Join(api, token, a.joinCode), false);
    // The bind carries the right ids but is computed with 32 random bytes instead of the granted
    // key, so only the MAC is wrong.
    EXPECT_EQ(forger.Bind(services::crypto::RandomBytes(32)), static_cast<int>(rp::BindRefusal::BadMac));
    // A refused bind leaves the sender without a connection, so a well-formed Send frame from it
    // goes nowhere.
    forger.SendTo(host.connectionId, "sem bind");
    EXPECT_FALSE(host.Receive(200));

    // A captured bind sent again from another address does not take the connection over.
    RelayPeer rider(server.relayPort, Join(api, token, a.joinCode), false);
    ASSERT_EQ(rider.Bind(), 0);
    // A second peer means a second socket and so another source port. It never calls Bind; the
    // replayed bytes already carry the rider's ids and MAC.
    RelayPeer thief(server.relayPort, a.host, false);
    thief.connectionId = rider.connectionId;
    thief.SendRaw(rider.lastBind);
    thief.SendTo(host.connectionId, "roubado");
    EXPECT_FALSE(host.Receive(200));
    // The rider must still be bound to its own address, which shows the replay was not merely
    // ignored for the thief but also did not unbind its owner.
    rider.SendTo(host.connectionId, "ainda eu");
    auto got = host.Receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->second, "ainda eu");
}

TEST(Relay, ClientsBeyondTheCapacityAreRefused) {
    ServerProcess server;
    Api api(server.httpPort);
    std::string token = api.SignIn()["token"];
    // The capacity of 2 does not count the host: host and two clients bind, and the third client
    // is refused.
    Room a = OpenAllocation(api, token, 2);
    RelayPeer host(server.relayPort, a.host, true);
    ASSERT_TRUE(host.Handshake());
    ASSERT_EQ(host.Bind(), 0);
    // Held by pointer so that growing the vector never copies a peer, whose destructor closes its
    // socket.
    std::vector<std::unique_ptr<RelayPeer>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<RelayPeer>(server.relayPort, Join(api, token, a.joinCode), true));
        // All three joins and handshakes succeed. The limit takes effect at Bind, where a client
        // takes its place.
        ASSERT_TRUE(clients.back()->Handshake());
    }
    EXPECT_EQ(clients[0]->Bind(), 0);
    EXPECT_EQ(clients[1]->Bind(), 0);
    EXPECT_EQ(clients[2]->Bind(), static_cast<int>(rp::BindRefusal::Full));
    clients[2]->SendTo(host.connectionId, "cheio");
    EXPECT_FALSE(host.Receive(200));
}

TEST(Relay, TamperedAndReplayedDtlsDatagramsAreDropped) {
    ServerProcess server;
    Api api(server.httpPort);
    std::string token = api.SignIn()["token"];
    Room a = OpenAllocation(api, token, 2);
    RelayPeer host(server.relayPort, a.host, true), rider(server.relayPort, Join(api, token, a.joinCode), true);
    ASSERT_TRUE(host.Handshake());
    ASSERT_TRUE(rider.Handshake());
    ASSERT_EQ(host.Bind(), 0);
    ASSERT_EQ(rider.Bind(), 0);

    // Seal produces the record without sending it, so the same bytes can be altered, delivered
    // once and then replayed.
    std::string sealed = rider.Seal(host.connectionId, "pacote");
    ASSERT_FALSE(sealed.empty());
    for (size_t at : {sealed.size() - 1, sealed.size() / 2, size_t{14}}) {
        std::string tampered = sealed;
        // The XOR flips a single bit, for example 'a' (0x61) becomes '!' (0x21). Each round starts
        // from a fresh copy, so just one byte differs from the valid record, once near the start,
        // once in the middle and once at the end.
        tampered[at] = static_cast<char>(tampered[at] ^ 0x40);
        rider.SendRaw(tampered);
    }
    EXPECT_FALSE(host.Receive(200)) << "a tampered record was forwarded";
    // The untouched record must still get through: the failed copies carried the same record and
    // must not have marked it as already seen.
    rider.SendRaw(sealed);
    auto got = host.Receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->second, "pacote");
    rider.SendRaw(sealed);
    EXPECT_FALSE(host.Receive(200)) << "a replayed record was forwarded";
    // A plain frame from a DTLS peer's address is not accepted either.
    rider.SendRaw(rp::EncodeAddressed(rp::FrameType::Send, host.connectionId, "claro"));
    // SendRaw bypasses the session but uses the same socket, so the frame comes from a bound
    // address and lacks only the encryption.
    EXPECT_FALSE(host.Receive(200));
    // The association survives all of that.
    rider.SendTo(host.connectionId, "depois");
    got = host.Receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->second, "depois");
}

TEST(Relay, TheAllocationIsReleasedWhenItsHostGoesSilent) {
    ServerProcess server({"--relay-idle-timeout", "1", "--relay-alone-timeout", "1"});
    Api api(server.httpPort);
    std::string token = api.SignIn()["token"];
    Room a = OpenAllocation(api, token, 2);
    const std::string path = "/v1/relay/allocations/" + a.host["allocationId"].get<std::string>() + "/join-code";
    RelayPeer host(server.relayPort, a.host, true);
    ASSERT_TRUE(host.Handshake());
    ASSERT_EQ(host.Bind(), 0);
    // Pings ten times as often as the timeout, for longer than it: only they keep the allocation.
    for (const auto until = Clock::now() + std::chrono::milliseconds(1500); Clock::now() < until;) {
        host.Ping();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(api.Call("GET", path, "", token).status, 200) << "a host that keeps talking keeps its allocation";
    Reply gone = AwaitAnswer(api, path, token, 404);
    EXPECT_EQ(gone.status, 404) << gone.raw;
    EXPECT_EQ(gone.body.value("reason", 0), 16010);
    Reply join = api.Post("/v1/relay/join", {{"joinCode", a.joinCode}}, token);
    EXPECT_EQ(join.status, 404);
}

// A flood of joins neither pushes out a joiner's connection id nor gets past the allocation's capacity; ids expire
// by age instead. Bad-MAC binds from one machine are refused without a log line each.
TEST(Relay, AJoinFloodCannotPushOutARealJoinerAndBadBindsDoNotFloodTheLog) {
    // Ids live the default minute here, far longer than the flood takes however loaded the machine, and bound
    // connections stay however long it keeps the host silent (an emulated relay takes longer than the 10 s idle
    // limit over the flood and the forged binds).
    ServerProcess server({"--relay-idle-timeout", "600", "--relay-alone-timeout", "600"});
    Api api(server.httpPort);
    std::string hostToken = api.SignIn()["token"];
    Room a = OpenAllocation(api, hostToken, 4);
    RelayPeer host(server.relayPort, a.host, false);
    ASSERT_EQ(host.Bind(), 0);
    std::string riderToken = api.SignIn()["token"];
    json rider = Join(api, riderToken, a.joinCode);

    // Twenty flooders of 20 joins each: per-player limits and then the full allocation refuse them.
    int granted = 0, full = 0, limited = 0;
    for (int p = 0; p < 20; ++p) {
        std::string flooder = api.SignIn()["token"];
        for (int i = 0; i < 20; ++i) {
            Reply r = api.Post("/v1/relay/join", {{"joinCode", a.joinCode}}, flooder);
            granted += r.status == 200;
            full += r.status == 409 && r.body.value("reason", 0) == 16004;
            limited += r.status == 429;
        }
    }
    EXPECT_EQ(granted, 7) << "two ids per place of capacity, the rider holding one";
    EXPECT_GT(full, 0);
    EXPECT_GT(limited, 0);
    RelayPeer riding(server.relayPort, rider, false);
    EXPECT_EQ(riding.Bind(), 0) << "the real joiner's id was pushed out";

    // The forger holds an id of a room of its own: the flood used up this one's joins.
    Room c = OpenAllocation(api, api.SignIn()["token"], 1);
    RelayPeer forger(server.relayPort, Join(api, api.SignIn()["token"], c.joinCode), false);
    const auto forging = Clock::now();
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(forger.Bind(services::crypto::RandomBytes(32)), static_cast<int>(rp::BindRefusal::BadMac));
    const auto forged = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - forging).count();
    riding.SendTo(host.connectionId, "ainda aqui");
    auto got = host.Receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->second, "ainda aqui");
    const std::string log = server.Log();
    size_t lines = 0;
    for (size_t at = log.find("bad mac"); at != std::string::npos; at = log.find("bad mac", at + 1)) ++lines;
    // A second warning may fall in the stretch the binds took, and one more every further 10 s (a slow machine).
    EXPECT_LE(lines, 2u + static_cast<size_t>(forged / 10)) << "one warning per source per 10 s; the binds took "
                                                             << forged << " s";
    EXPECT_GE(lines, 1u);

    // Unbound ids expire by age: a full allocation takes joins again, and an expired id no longer binds.
    // The ids live a second (stretched under emulation, where the two joins and the refused one take longer).
    ServerProcess shortLived({"--relay-join-ttl", std::to_string(support::RealWholeSeconds(1))});
    Api shortApi(shortLived.httpPort);
    Room b = OpenAllocation(shortApi, shortApi.SignIn()["token"], 1);
    json first = Join(shortApi, shortApi.SignIn()["token"], b.joinCode);
    Join(shortApi, shortApi.SignIn()["token"], b.joinCode);
    const std::string latecomer = shortApi.SignIn()["token"];
    Reply refused = shortApi.Post("/v1/relay/join", {{"joinCode", b.joinCode}}, latecomer);
    EXPECT_EQ(refused.status, 409) << "two ids for its one place are out";
    bool joinedAgain = false;
    for (auto until = support::RealDeadline(std::chrono::seconds(15)); !joinedAgain && Clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        joinedAgain = shortApi.Post("/v1/relay/join", {{"joinCode", b.joinCode}}, latecomer).status == 200;
    }
    EXPECT_TRUE(joinedAgain) << "the ids never expired";
    RelayPeer tooLate(shortLived.relayPort, first, false);
    EXPECT_NE(tooLate.Bind(), 0) << "the oldest id outlived a younger one";
}

// One peer's captured ClientHellos (without and with the relay's cookie), replayed from hundreds of ports, hold no
// handshake slot: a real handshake succeeds throughout the flood.
TEST(Relay, ReplayedClientHellosFromManyPortsHoldNoHandshakeSlot) {
    // The host stays silent until the real peer is through, which under emulation can take longer than the idle
    // limit of 10 s.
    ServerProcess server({"--relay-max-pending", "20", "--relay-idle-timeout", "600"});
    Api api(server.httpPort);
    std::string token = api.SignIn()["token"];
    Room a = OpenAllocation(api, token, 4);
    RelayPeer host(server.relayPort, a.host, true);
    ASSERT_TRUE(host.Handshake());
    ASSERT_EQ(host.Bind(), 0);
    RelayPeer captured(server.relayPort, Join(api, token, a.joinCode), true);
    ASSERT_TRUE(captured.Handshake());
    ASSERT_GE(captured.hellos.size(), 2u) << "the relay asked for no cookie";

    std::atomic<bool> flooding{true};
    std::atomic<int> rounds{0};
    std::thread flood([&] {
        std::vector<int> fds;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(server.relayPort));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < 300; ++i) {
            int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
            fds.push_back(fd);
        }
        while (flooding) {
            for (int fd : fds)
                for (const auto& hello : captured.hellos) ::send(fd, hello.data(), hello.size(), MSG_DONTWAIT);
            ++rounds;
            // 20,000 hellos a second natively; an emulated relay drains them as many times slower as its budgets
            // are stretched, so the flood slows by as much and weighs on it as it does natively.
            std::this_thread::sleep_for(support::RealTime(std::chrono::milliseconds(30)));
        }
        for (int fd : fds) ::close(fd);
    });
    while (rounds < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The flood goes on until the real peer is through. A relay that is slow to drain it (a loaded machine, a
    // sanitizer build) drops some of the real peer's datagrams too, so each step is tried again until its deadline;
    // hellos that held slots would keep it out for the whole flood.
    RelayPeer real(server.relayPort, Join(api, token, a.joinCode), true);
    EXPECT_TRUE(real.Handshake(15));
    int bound = -1;
    for (const auto until = support::RealDeadline(std::chrono::seconds(10)); bound == -1 && Clock::now() < until;)
        bound = real.Bind();
    EXPECT_EQ(bound, 0);
    std::optional<std::pair<uint32_t, std::string>> got;
    for (const auto until = support::RealDeadline(std::chrono::seconds(10)); !got && Clock::now() < until;) {
        real.SendTo(host.connectionId, "passou");
        got = host.Receive(500);
    }
    flooding = false;
    flood.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->second, "passou");
}
