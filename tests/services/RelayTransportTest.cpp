// Two game Worlds connected through the relay transport and the real rodalivre-services process.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "tests/support/NetTestKit.h"
#include "AwaitTask.h"
#include "LossyLink.h"
#include "ServerProcess.h"
#include "engine/net/RelayTransport.h"
#include "engine/net/UdpTransport.h"
#include "engine/services/RelayServerDataOf.h"
#include "engine/services/ServicesClient.h"

using namespace nettest;
using namespace engine::services;
using servicestest::Await;
using servicestest::LossyLink;
using servicestest::ServerProcess;

namespace {

// The parameter is the connection type handed to RelayServerDataOf, so the whole scenario runs
// once per type against a server process of its own.
class RelayWorlds : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(RelayWorlds, ReplicateThroughTheRelayAndTheJoinCodeProbeFailsOnceTheHostIsGone) {
    // Both timeouts are cut to 1.5 s so that the silent host is noticed inside the probe loop
    // further down, whose sleeps alone add up to 40 x 100 ms = 4 s.
    ServerProcess server({"--relay-idle-timeout", "1.5", "--relay-alone-timeout", "1.5"});
    engine::World services;  // runs the service calls of both players
    ServicesOptions o;
    o.url = server.url();
    ServicesClient hostServices(services, o), riderServices(services, o);
    ASSERT_TRUE(Await(services, hostServices.SignInAnonymously()).ok());
    ASSERT_TRUE(Await(services, riderServices.SignInAnonymously()).ok());
    // The steps build on each other: the join code is asked for with the allocation's id, and the
    // rider gets in with that code alone.
    auto allocation = Await(services, hostServices.CreateAllocation(4));
    ASSERT_TRUE(allocation.ok()) << allocation.error;
    auto code = Await(services, hostServices.GetJoinCode(allocation->AllocationId));
    ASSERT_TRUE(code.ok()) << code.error;
    auto joined = Await(services, riderServices.JoinAllocation(code.value()));
    ASSERT_TRUE(joined.ok()) << joined.error;

    Cluster c;
    auto hostTransport = std::make_unique<engine::RelayTransport>();
    // The server data has to be set while the test still holds the transport: the move into the
    // cluster on the next line leaves this pointer empty.
    hostTransport->SetRelayServerData(RelayServerDataOf(allocation.value(), GetParam()));
    Peer& host = c.Add("host", std::move(hostTransport));
    ASSERT_TRUE(host.net->StartHost());
    auto riderTransport = std::make_unique<engine::RelayTransport>();
    riderTransport->SetRelayServerData(RelayServerDataOf(joined.value(), GetParam()));
    Peer& rider = c.Add("client 1", std::move(riderTransport));
    ASSERT_TRUE(rider.net->StartClient());

    ASSERT_TRUE(c.RunUntilRealtime([&] { return rider.net->IsConnectedClient(); }));
    // The last argument makes the rider the owner, which the IsOwner check below confirms. The
    // rider must be connected by now, hence the wait before it.
    NetworkedObject* obj = host.net->SpawnTemplate("Rider", {1, 2, 3}, Quaternion::Identity(), 1);
    ASSERT_NE(obj, nullptr);
    const uint64_t id = obj->NetworkObjectId();
    // The spawn reaches the rider some frames later; until then the lookup by network id gives
    // null, so the pointer may only be taken after this wait.
    ASSERT_TRUE(c.RunUntilRealtime([&] { return rider.Rider(id) != nullptr; }));
    TestRider* mine = rider.Rider(id);
    ASSERT_TRUE(mine->IsOwner());
    // The rider writes as the owner and the host only reads, so these three values have to travel
    // from client to host through the relay.
    mine->gear = 4;
    mine->playerName = "Joana";
    mine->transform().SetPosition({10, 2, 3});
    // The wait covers the gear and the position, which moves from x = 1 to x = 10. The name is
    // checked afterwards without a wait of its own, so it has to be there by the time these two
    // are. The position is compared with a tolerance, not for equality.
    ASSERT_TRUE(c.RunUntilRealtime([&] {
        return host.Rider(id)->gear.Value() == 4 &&
               Vector3::Distance(host.Rider(id)->transform().position(), {10, 2, 3}) < 0.01f;
    }));
    EXPECT_EQ(host.Rider(id)->playerName.Value().str(), "Joana");
    // Exactly one change, from 1 to 4, may be recorded on the host: a repeated or an intermediate
    // notification would lengthen the list.
    EXPECT_EQ(host.Rider(id)->gearChanges, (std::vector<std::pair<int, int>>{{1, 4}}));
    // The code must still work just before the host leaves; otherwise a later failure of the same
    // call would say nothing about the shutdown.
    EXPECT_TRUE(Await(services, hostServices.GetJoinCode(allocation->AllocationId)).ok());

    // The host's process goes away without a word: its relay connection falls silent.
    host.net->Shutdown();
    bool probeFailed = false;
    int reason = 0;
    // Each round asks for the code once, gives the worlds one frame and sleeps 100 ms. The loop
    // ends at the first failed probe, so the reason kept is the one that came with that failure.
    for (int i = 0; i < 40 && !probeFailed; ++i) {
        auto probe = Await(services, hostServices.GetJoinCode(allocation->AllocationId));
        probeFailed = !probe.ok();
        reason = probe.reason;
        c.Run(1.0 / 60.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(probeFailed);
    // The exact reason matters: a probe that failed because the server could not be reached would
    // carry reason 0 and must not pass.
    EXPECT_EQ(reason, 16010);
    // Nobody shuts the rider down here; it has to stop being a client by itself after the host is
    // gone.
    EXPECT_TRUE(c.RunUntilRealtime([&] { return !rider.net->IsClient(); }, 1200));
}

INSTANTIATE_TEST_SUITE_P(Modes, RelayWorlds, ::testing::Values("dtls", "udp"));

TEST(RelayTransport, RefusesIncompleteServerDataAndABindBeyondCapacityEndsTheConnection) {
    // Without any server data neither role may start.
    engine::RelayTransport empty;
    EXPECT_FALSE(empty.StartHost().ok());
    EXPECT_FALSE(empty.StartClient().ok());

    ServerProcess server;
    engine::World services;
    ServicesOptions o;
    o.url = server.url();
    ServicesClient hostServices(services, o), a(services, o), b(services, o);
    for (ServicesClient* s : {&hostServices, &a, &b}) ASSERT_TRUE(Await(services, s->SignInAnonymously()).ok());
    // There is room for one joiner, yet both JoinAllocation calls below succeed with the same
    // code. The limit shows only when the second client connects through the relay.
    auto allocation = Await(services, hostServices.CreateAllocation(1));
    ASSERT_TRUE(allocation.ok());
    std::string code = Await(services, hostServices.GetJoinCode(allocation->AllocationId)).value();
    auto first = Await(services, a.JoinAllocation(code)), second = Await(services, b.JoinAllocation(code));
    ASSERT_TRUE(first.ok() && second.ok());

    // "tcp" is not a connection type the transport takes, so the start fails although the
    // allocation itself is valid.
    engine::RelayTransport wrongType;
    wrongType.SetRelayServerData(RelayServerDataOf(allocation.value(), "tcp"));
    EXPECT_FALSE(wrongType.StartHost().ok());
    // Data from a join does not entitle its holder to host: only what CreateAllocation returned
    // can start a host.
    engine::RelayTransport clientAsHost;
    clientAsHost.SetRelayServerData(RelayServerDataOf(first.value()));
    EXPECT_FALSE(clientAsHost.StartHost().ok());

    Cluster c;
    auto ht = std::make_unique<engine::RelayTransport>();
    ht->SetRelayServerData(RelayServerDataOf(allocation.value()));
    Peer& host = c.Add("host", std::move(ht));
    ASSERT_TRUE(host.net->StartHost());
    auto t1 = std::make_unique<engine::RelayTransport>();
    t1->SetRelayServerData(RelayServerDataOf(first.value()));
    Peer& one = c.Add("client 1", std::move(t1));
    ASSERT_TRUE(one.net->StartClient());
    auto t2 = std::make_unique<engine::RelayTransport>();
    // The transport is about to move into the cluster; this plain pointer is kept to read
    // failure() at the end, and it owns nothing.
    engine::RelayTransport* refused = t2.get();
    t2->SetRelayServerData(RelayServerDataOf(second.value()));
    Peer& two = c.Add("client 2", std::move(t2));
    // The first client has to be connected before the second starts, or it would be open which of
    // them takes the only place.
    ASSERT_TRUE(c.RunUntilRealtime([&] { return one.net->IsConnectedClient(); }));
    ASSERT_TRUE(two.net->StartClient());
    ASSERT_TRUE(c.RunUntilRealtime([&] { return !two.net->IsClient(); }));
    EXPECT_EQ(refused->failure(), "the relay allocation is full");
    // Turning the second client away must not cost the first one its connection.
    EXPECT_TRUE(one.net->IsConnectedClient());
}

TEST(UdpTransport, AConnectionWhoseFirstRequestsOrAnswersAreLostIsMadeWithinSeconds) {
    // ENet tries a connection request or its answer again after 0.5 s, then twice as long after every loss: four
    // requests or four answers lost in a row cost 7.5 s. Held to a second apart, they cost 3.5 s.
    struct Case {
        int requestsLost, answersLost;
    };
    for (Case c : {Case{4, 0}, Case{0, 4}}) {
        engine::UdpTransport host;
        // Port 0 lets the system choose. The real port is known only after StartHost, so the link,
        // which needs boundPort(), is made after it.
        host.SetConnectionData("127.0.0.1", 0);
        ASSERT_TRUE(host.StartHost().ok());
        // Random loss is zero and the delay a flat 5 ms, so the time measured comes from the
        // counted losses and not from chance.
        LossyLink link(host.boundPort(), {0, 5, 0, 1, c.requestsLost, c.answersLost});
        engine::UdpTransport client;
        client.SetConnectionData("127.0.0.1", static_cast<uint16_t>(link.port()));
        ASSERT_TRUE(client.StartClient().ok());
        const auto start = std::chrono::steady_clock::now();
        bool hostSaw = false, clientSaw = false;
        double took = 0;
        engine::TransportEvent e;
        // The two ends report the connection at different moments, so each has its own flag and |=
        // keeps it once set. The 20 s limit ends the loop for a connection that never comes, and
        // the checks below then report it.
        while (!(hostSaw && clientSaw) && took < 20) {
            while (host.Poll(e)) hostSaw |= e.type == engine::TransportEvent::Type::Connected;
            while (client.Poll(e)) clientSaw |= e.type == engine::TransportEvent::Type::Connected;
            host.Flush();
            client.Flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        EXPECT_TRUE(hostSaw && clientSaw) << c.requestsLost << " requests, " << c.answersLost << " answers lost";
        // The limit lies between the two schedules: 0.5 + 1 + 2 + 4 = 7.5 s with doubling waits,
        // 0.5 + 1 + 1 + 1 = 3.5 s with waits held to a second.
        EXPECT_LT(took, 6.0) << c.requestsLost << " requests, " << c.answersLost << " answers lost";
        std::fprintf(stderr, "  %d requests and %d answers lost: connected after %.2f s\n", c.requestsLost,
                     c.answersLost, took);
    }
}

TEST(RelayTransport, JoinsOverALossyJitteryLinkConnectWithinSeconds) {
    // 6 % of the datagrams lost each way and 20–50 ms of delay each way (so they overtake each other), between every
    // peer and the relay: the DTLS handshake, the bind and the game's own connection all cross it. Rider after rider
    // joins the same room, each in one try and well before the game's 20 s to connect (usually within 1-3 s; a loaded
    // machine has taken 10.5 s): DTLS flights, ENet's connection request and its answer all go again at most a second
    // or two apart, however many were lost.
    ServerProcess server;
    // The loss share comes first, then the fixed delay and the most that is added to it, which
    // gives 20 to 20 + 30 = 50 ms. Only relay traffic crosses the link; the service calls go
    // straight to the server's URL.
    LossyLink link(server.relayPort, {0.06, 20, 30, 22});
    engine::World services;
    ServicesOptions o;
    o.url = server.url();
    constexpr int kRiders = 8;
    ServicesClient hostServices(services, o);
    ASSERT_TRUE(Await(services, hostServices.SignInAnonymously()).ok());
    // Nine places for eight riders leave one spare, so a full room cannot be why a join fails.
    auto allocation = Await(services, hostServices.CreateAllocation(kRiders + 1));
    ASSERT_TRUE(allocation.ok()) << allocation.error;
    auto code = Await(services, hostServices.GetJoinCode(allocation->AllocationId));
    ASSERT_TRUE(code.ok()) << code.error;
    // Points the relay address at the link instead of the relay itself. The data is taken by
    // value, so the caller's allocation keeps the real address.
    auto throughLink = [&](engine::RelayServerData d) {
        d.host = "127.0.0.1";
        d.port = static_cast<uint16_t>(link.port());
        auto t = std::make_unique<engine::RelayTransport>();
        t->SetRelayServerData(std::move(d));
        return t;
    };
    Cluster c;
    Peer& host = c.Add("host", throughLink(RelayServerDataOf(allocation.value())));
    ASSERT_TRUE(host.net->StartHost());

    // The clients are held until the test ends, so no rider loses its services client while later
    // ones join.
    std::vector<std::unique_ptr<ServicesClient>> riders;
    std::vector<Peer*> inTheRoom;
    std::vector<double> joins;
    for (int i = 1; i <= kRiders; ++i) {
        riders.push_back(std::make_unique<ServicesClient>(services, o));
        ASSERT_TRUE(Await(services, riders.back()->SignInAnonymously()).ok());
        auto joined = Await(services, riders.back()->JoinAllocation(code.value()));
        ASSERT_TRUE(joined.ok()) << joined.error;
        Peer& rider = c.Add("client " + std::to_string(i), throughLink(RelayServerDataOf(joined.value())));
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(rider.net->StartClient());
        // Frames at the pace of the wall clock: the game's own connection deadline counts real seconds.
        double took = 0;
        // Three things end the loop: the rider is connected, it has given up and is no longer a
        // client, or 30 s have passed.
        for (int frame = 1; rider.net->IsClient() && !rider.net->IsConnectedClient() && took < 30; ++frame) {
            c.Run(1.0 / 60.0);
            // Frames are due at fixed times counted from the start, frame 60 at 1,000,000 µs, so
            // one slow frame does not push back the later ones. The product is an int: the 30 s
            // limit keeps it near 1800 x 1,000,000 = 1.8 billion, under the 2.147 billion an int
            // holds.
            std::this_thread::sleep_until(start + std::chrono::microseconds(frame * 1'000'000 / 60));
            took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        ASSERT_TRUE(rider.net->IsConnectedClient()) << "rider " << i << " gave up after " << took << " s: "
                                                    << rider.net->DisconnectReason();
        // A slow join is only recorded as a failure and the loop goes on, while a rider that never
        // connects ends the test above.
        EXPECT_LT(took, 15.0) << "rider " << i;
        joins.push_back(took);
        inTheRoom.push_back(&rider);
    }
    // Sorting is for the report alone: with eight joins index 4 is the fifth fastest, and the last
    // entry is the slowest.
    std::sort(joins.begin(), joins.end());
    std::fprintf(stderr, "  joins: median %.2f s, slowest %.2f s; %llu datagrams dropped of %llu\n",
                 joins[joins.size() / 2], joins.back(), static_cast<unsigned long long>(link.dropped()),
                 static_cast<unsigned long long>(link.dropped() + link.delivered()));
    // Everybody who got in is still there at the end.
    c.Run(1.0 / 60.0);
    for (size_t i = 0; i < inTheRoom.size(); ++i) EXPECT_TRUE(inTheRoom[i]->net->IsConnectedClient()) << "rider " << i + 1;
}
