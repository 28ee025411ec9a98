/*
 * Exercises the transports below the replication layer, first through an in-memory network with a
 * simulated clock and a configurable bad link, then through real UDP sockets on loopback. Both
 * kinds go through `Pump`, which moves events from the two ends into two growing lists until a
 * condition on those lists holds. The tests then read the lists for connection, data and
 * disconnection events, so the position of an event in its list is its order of arrival. The
 * memory tests advance time by hand in their tick, while the UDP tests really sleep.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "engine/net/MemoryTransport.h"
#include "engine/net/UdpTransport.h"

using namespace engine;
using Type = TransportEvent::Type;

namespace {

// Gives a braced list a type for comparisons and sends; the parentheses of the call also keep its
// commas from splitting a macro argument.
std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> b) { return b; }

// Polls both ends until `until` holds or the clock passes `seconds` of (simulated or real) time.
template <class Pred>
bool Pump(Transport& a, Transport& b, std::vector<TransportEvent>& ea, std::vector<TransportEvent>& eb, Pred until,
          const std::function<void()>& tick, int rounds = 4000) {
    // The limit is a number of rounds: 4000 ticks of 0.01 s are 40 simulated seconds, and 4000
    // sleeps of 1 ms are at least 4 real ones. Events are appended and never cleared, so
    // conditions count everything since the start of the test.
    for (int i = 0; i < rounds; ++i) {
        TransportEvent e;
        while (a.Poll(e)) ea.push_back(std::move(e));
        while (b.Poll(e)) eb.push_back(std::move(e));
        a.Flush();
        b.Flush();
        // Tested after both ends are drained and before the tick, so a condition that already
        // holds costs no time.
        if (until()) return true;
        tick();
    }
    return false;
}

size_t Count(const std::vector<TransportEvent>& es, Type t) {
    return std::count_if(es.begin(), es.end(), [t](const TransportEvent& e) { return e.type == t; });
}

}  // namespace

TEST(MemoryTransport, ConnectsCarriesBothChannelsAndReportsClose) {
    MemoryNetwork net;
    double now = 0;
    // The network reads `now` through the reference, so time stands still except when `tick` adds
    // to it.
    net.SetClock([&] { return now; });
    net.conditions.latency = 0.05;
    auto host = net.CreateTransport();
    auto client = net.CreateTransport();
    ASSERT_TRUE(host->StartHost().ok());
    ASSERT_TRUE(client->StartClient().ok());
    std::vector<TransportEvent> he, ce;
    auto tick = [&] { now += 0.01; };
    ASSERT_TRUE(Pump(*host, *client, he, ce, [&] { return Count(ce, Type::Connected) == 1; }, tick));
    EXPECT_EQ(Count(he, Type::Connected), 1u);
    // The host learns the client's id from its first event, whereas the client addresses the host
    // as 1.
    const ConnectionId c = he[0].connection;
    const double sentAt = now;
    ASSERT_TRUE(client->Send(1, Channel::Reliable, Bytes({1, 2, 3})));
    ASSERT_TRUE(host->Send(c, Channel::Unreliable, Bytes({9})));
    ASSERT_TRUE(Pump(*host, *client, he, ce, [&] { return Count(he, Type::Data) == 1 && Count(ce, Type::Data) == 1; }, tick));
    // The small tolerance absorbs rounding from adding 0.01 over and over to `now`.
    EXPECT_GE(now - sentAt, 0.05 - 1e-9) << "latency applies";
    EXPECT_EQ(he.back().data, Bytes({1, 2, 3}));
    EXPECT_EQ(ce.back().channel, Channel::Unreliable);

    // The side that closes gets a `Disconnected` event too, and afterwards the client's `Send`
    // reports false.
    host->Disconnect(c);
    ASSERT_TRUE(Pump(*host, *client, he, ce, [&] { return Count(ce, Type::Disconnected) == 1; }, tick));
    EXPECT_EQ(Count(he, Type::Disconnected), 1u);
    EXPECT_FALSE(client->Send(1, Channel::Reliable, Bytes({1})));
}

TEST(MemoryTransport, ClientWithoutHostGetsDisconnectedAndSecondHostIsRefused) {
    MemoryNetwork net;
    auto lonely = net.CreateTransport();
    ASSERT_TRUE(lonely->StartClient().ok());
    TransportEvent e;
    ASSERT_TRUE(lonely->Poll(e));
    EXPECT_EQ(e.type, Type::Disconnected);
    auto h1 = net.CreateTransport(), h2 = net.CreateTransport();
    EXPECT_TRUE(h1->StartHost().ok());
    EXPECT_FALSE(h2->StartHost().ok());
}

TEST(MemoryTransport, BadLinkKeepsReliableOrderAndLetsUnreliableOvertake) {
    MemoryNetwork net;
    double now = 0;
    net.SetClock([&] { return now; });
    net.Seed(7);
    net.conditions = {0.05, 0.02, 0.10, 0.10, 0.10};
    auto host = net.CreateTransport();
    auto client = net.CreateTransport();
    host->StartHost();
    client->StartClient();
    std::vector<TransportEvent> he, ce;
    auto tick = [&] { now += 0.005; };
    ASSERT_TRUE(Pump(*host, *client, he, ce, [&] { return Count(ce, Type::Connected) == 1; }, tick));
    // Each number goes out on both channels, so the first data byte tells the sending order on
    // arrival. The values 0 to 199 fit in one byte.
    for (uint8_t i = 0; i < 200; ++i) {
        client->Send(1, Channel::Reliable, Bytes({i}));
        client->Send(1, Channel::Unreliable, Bytes({i}));
        tick();
        TransportEvent e;
        while (host->Poll(e)) he.push_back(std::move(e));
    }
    // Runs until nothing is left on the simulated link, so a number still missing afterwards was
    // lost and not merely late.
    Pump(*host, *client, he, ce, [&] { return net.InFlight() == 0; }, tick);
    std::vector<uint8_t> reliable, unreliable;
    for (const auto& e : he)
        if (e.type == Type::Data) (e.channel == Channel::Reliable ? reliable : unreliable).push_back(e.data[0]);
    // Exactly 200 values, each equal to its index, rules out loss, duplicates and reordering at
    // once.
    ASSERT_EQ(reliable.size(), 200u);
    for (size_t i = 0; i < reliable.size(); ++i) EXPECT_EQ(reliable[i], i);
    EXPECT_LT(unreliable.size(), 200u) << "some unreliable messages are lost";
    EXPECT_GT(unreliable.size(), 100u);
    // Like UDP datagrams: some overtake others or come twice (a pose carries its own time), none is made up.
    EXPECT_FALSE(std::is_sorted(unreliable.begin(), unreliable.end())) << "a held-back message arrives after later ones";
    std::map<uint8_t, int> seen;
    for (uint8_t v : unreliable) ++seen[v];
    for (auto [v, n] : seen) EXPECT_LE(n, 2) << int(v);
}

TEST(UdpTransport, LoopbackConnectSendAndShutdownReachesTheClient) {
    UdpTransport host, client;
    // Port 0 lets the system pick a free port; the client can be pointed at it only after
    // `StartHost` has bound it.
    host.SetConnectionData("127.0.0.1", 0);
    ASSERT_TRUE(host.StartHost().ok());
    ASSERT_NE(host.boundPort(), 0);
    client.SetConnectionData("127.0.0.1", host.boundPort());
    ASSERT_TRUE(client.StartClient().ok());
    std::vector<TransportEvent> he, ce;
    auto tick = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
    ASSERT_TRUE(Pump(host, client, he, ce, [&] { return Count(ce, Type::Connected) == 1 && Count(he, Type::Connected) == 1; }, tick));
    const ConnectionId c = he[0].connection;
    for (uint8_t i = 0; i < 50; ++i) client.Send(1, Channel::Reliable, Bytes({i, 42}));
    host.Send(c, Channel::Unreliable, Bytes({7}));
    ASSERT_TRUE(Pump(host, client, he, ce, [&] { return Count(he, Type::Data) == 50 && Count(ce, Type::Data) == 1; }, tick));
    // Index 0 holds the `Connected` event, so message i sits at 1 + i.
    for (size_t i = 0; i < 50; ++i) EXPECT_EQ(he[1 + i].data[0], i);

    host.Shutdown();
    ASSERT_TRUE(Pump(host, client, he, ce, [&] { return Count(ce, Type::Disconnected) == 1; }, tick));
}

TEST(UdpTransport, ReportsAPortInUse) {
    UdpTransport a, b;
    a.SetConnectionData("127.0.0.1", 0);
    ASSERT_TRUE(a.StartHost().ok());
    b.SetConnectionData("127.0.0.1", a.boundPort());
    const TransportStatus s = b.StartHost();
    EXPECT_FALSE(s.ok());
    // The error text must name the port, so that whoever reads it knows which one is taken.
    EXPECT_NE(s.error.find(std::to_string(a.boundPort())), std::string::npos);
}
