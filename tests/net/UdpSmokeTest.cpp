/*
 * Takes one host and one client through a whole session over real sockets: connect, spawn,
 * replicate the owner's values, call the host and shut down. The waits poll against real time,
 * because packets here don't follow a simulated clock. The host has to start first, since its port
 * is known only once bound.
 */
#include <gtest/gtest.h>

#include "tests/support/NetTestKit.h"
#include "engine/net/UdpTransport.h"

using namespace nettest;

// The same flow as the in-memory tests, over real UDP sockets on loopback and real time.
TEST(UdpSmoke, SpawnReplicateRequestAndShutdownOverLoopback) {
    Cluster c;
    auto hostTransport = std::make_unique<UdpTransport>();
    hostTransport->SetConnectionData("127.0.0.1", 0);
    // Ownership moves into the peer on the next line; this pointer keeps access to the bound port.
    UdpTransport* ht = hostTransport.get();
    Peer& host = c.Add("host", std::move(hostTransport));
    ASSERT_TRUE(host.net->StartHost());
    ASSERT_NE(ht->boundPort(), 0);
    auto clientTransport = std::make_unique<UdpTransport>();
    clientTransport->SetConnectionData("127.0.0.1", ht->boundPort());
    Peer& one = c.Add("client 1", std::move(clientTransport));
    ASSERT_TRUE(one.net->StartClient());

    ASSERT_TRUE(c.RunUntilRealtime([&] { return one.net->IsConnectedClient(); }));
    NetworkedObject* obj = host.net->SpawnTemplate("Rider", {1, 2, 3}, Quaternion::Identity(), 1);
    ASSERT_NE(obj, nullptr);
    const uint64_t id = obj->NetworkObjectId();
    ASSERT_TRUE(c.RunUntilRealtime([&] { return one.Rider(id) != nullptr; }));
    TestRider* mine = one.Rider(id);
    EXPECT_TRUE(mine->IsOwner());
    mine->gear = 4;
    mine->playerName = "Ana";
    mine->SpawnPlayerServerRpc(1, 2, -3);
    mine->transform().SetPosition({10, 2, 3});
    // Variable, request and pose may arrive in separate packets, so the wait asks for all three
    // together.
    ASSERT_TRUE(c.RunUntilRealtime([&] {
        return host.Rider(id)->gear.Value() == 4 && !host.Rider(id)->calls.empty() &&
               Vector3::Distance(host.Rider(id)->transform().position(), {10, 2, 3}) < 0.01f;
    }));
    // One single change, from the starting gear 1 to 4, with no repeat or step between.
    EXPECT_EQ(host.Rider(id)->gearChanges, (std::vector<std::pair<int, int>>{{1, 4}}));
    EXPECT_EQ(host.Rider(id)->playerName.Value().str(), "Ana");
    EXPECT_EQ(host.Rider(id)->calls[0].spawner, -3);

    // The client must notice the end by itself; nothing on its side asks to stop.
    host.net->Shutdown();
    ASSERT_TRUE(c.RunUntilRealtime([&] { return !one.net->IsClient(); }));
    EXPECT_NE(std::find(one.events.begin(), one.events.end(), "client stopped"), one.events.end());
    // The goodbye and the disconnect may arrive together (then only the disconnect counts): both say why.
    EXPECT_NE(one.net->DisconnectReason().find("shut down"), std::string::npos) << one.net->DisconnectReason();
}
