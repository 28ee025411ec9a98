// A hand-written ENet client against a host on loopback, where the transport itself is the point.
#include <gtest/gtest.h>

#include <enet/enet.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/NetTestKit.h"
#include "engine/net/UdpTransport.h"
#include "engine/net/WireReader.h"
#include "engine/net/WireWriter.h"

using namespace nettest;

namespace {

size_t HeapBytes() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;  // small chunks in use and the large ones mapped on their own
}

// A raw ENet peer that speaks none of our protocol unless told to.
struct RawEnet {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    bool connected = false, closed = false;
    std::vector<std::vector<uint8_t>> got;

    explicit RawEnet(uint16_t port) {
        host = enet_host_create(nullptr, 1, 2, 0, 0);
        ENetAddress a{};
        enet_address_set_host(&a, "127.0.0.1");
        a.port = port;
        peer = enet_host_connect(host, &a, 2, 0);
    }
    ~RawEnet() {
        if (host) enet_host_destroy(host);
    }
    void Service() {
        ENetEvent ev;
        while (enet_host_service(host, &ev, 0) > 0) {
            if (ev.type == ENET_EVENT_TYPE_CONNECT) connected = true;
            if (ev.type == ENET_EVENT_TYPE_DISCONNECT) closed = true;
            if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                got.emplace_back(ev.packet->data, ev.packet->data + ev.packet->dataLength);
                enet_packet_destroy(ev.packet);
            }
        }
    }
    std::string Refusal() const {
        for (const auto& m : got)
            if (!m.empty() && (m[0] == uint8_t(MessageKind::ConnectRefuse) || m[0] == uint8_t(MessageKind::Goodbye))) {
                std::string why;
                WireReader r(std::span<const uint8_t>(m).subspan(1));
                r.GetString(why, Protocol::MaxReasonBytes);
                return why;
            }
        return {};
    }
};

Peer& UdpHost(Cluster& c, UdpTransport*& t) {
    auto transport = std::make_unique<UdpTransport>();
    transport->SetConnectionData("127.0.0.1", 0);
    t = transport.get();
    Peer& host = c.Add("host", std::move(transport));
    EXPECT_TRUE(host.net->StartHost());
    return host;
}

}  // namespace

TEST(HostileUdp, A32MiBSendIsDroppedBeforeTheHostAllocatesIt) {
    Cluster c;
    UdpTransport* t = nullptr;
    Peer& host = UdpHost(c, t);
    const uint16_t port = t->boundPort();
    c.Run(0.1);
    const size_t before = HeapBytes();

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {  // the attacker, in its own process so its own 32 MiB do not count
        RawEnet raw(port);
        for (int i = 0; i < 200 && !raw.connected; ++i) {
            raw.Service();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ENetPacket* big = enet_packet_create(nullptr, 32u << 20, ENET_PACKET_FLAG_RELIABLE);
        memset(big->data, 6, big->dataLength);
        enet_peer_send(raw.peer, 0, big);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < until) {
            raw.Service();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        _exit(0);
    }
    size_t peak = before;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        c.Run(1.0 / 60);
        peak = std::max(peak, HeapBytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_LT(peak - before, size_t(1) << 20) << "the host allocated " << (peak - before) << " bytes";
    EXPECT_TRUE(host.net->IsListening());
}

TEST(HostileUdp, SilentConnectionsFromOneAddressAreBoundedWithAReason) {
    Cluster c;
    UdpTransport* t = nullptr;
    Peer& host = UdpHost(c, t);
    host.net->maxPendingPerAddress = 3;
    std::vector<std::unique_ptr<RawEnet>> raw;
    for (int i = 0; i < 5; ++i) raw.push_back(std::make_unique<RawEnet>(t->boundPort()));
    auto refused = [&] {
        int n = 0;
        for (auto& r : raw) n += !r->Refusal().empty();
        return n;
    };
    ASSERT_TRUE(c.RunUntilRealtime([&] {
        for (auto& r : raw) r->Service();
        return refused() == 2;
    }, 1000));
    for (auto& r : raw) {
        if (!r->Refusal().empty()) {
            EXPECT_NE(r->Refusal().find("from one address"), std::string::npos) << r->Refusal();
        }
    }
}

TEST(HostileUdp, OneAddressHoldsOnlyItsShareOfTheConnectionSlots) {
    Cluster c;
    UdpTransport* t = nullptr;
    Peer& host = UdpHost(c, t);
    host.net->maxPendingPerAddress = 100;  // the transport's own bound is the point here
    t->maxConnectionsPerAddress = 3;
    std::vector<std::unique_ptr<RawEnet>> raw;
    for (int i = 0; i < 6; ++i) raw.push_back(std::make_unique<RawEnet>(t->boundPort()));
    // Each says hello once its ENet connection is up; only those that hold a slot hear back.
    WireWriter hello;
    hello.PutU8(static_cast<uint8_t>(MessageKind::ConnectRequest));
    hello.PutVarint(Protocol::Version);
    hello.PutString(host.net->gameVersion);
    hello.PutString("");
    std::vector<bool> said(raw.size());
    auto accepted = [&] {
        int n = 0;
        for (size_t i = 0; i < raw.size(); ++i) {
            raw[i]->Service();
            if (raw[i]->connected && !said[i]) {
                said[i] = true;
                enet_peer_send(raw[i]->peer, 0, enet_packet_create(hello.bytes().data(), hello.size(), ENET_PACKET_FLAG_RELIABLE));
            }
            for (const auto& m : raw[i]->got) n += !m.empty() && m[0] == uint8_t(MessageKind::ConnectAccept);
        }
        return n;
    };
    c.RunUntilRealtime([&] { return accepted() > 3; }, 200);
    EXPECT_EQ(accepted(), 3);
    EXPECT_EQ(host.net->ConnectedClientsIds().size(), 4u);
}
