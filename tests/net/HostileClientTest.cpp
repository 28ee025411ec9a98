// A client that does not play by the rules: valid-looking requests in bulk, split changes, held
// connection slots, malformed handshakes. The host must stay bounded and keep serving everyone else.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/NetTestKit.h"
#include "engine/net/WireReader.h"
#include "engine/net/WireWriter.h"

using namespace nettest;

namespace {

uint32_t RiderComponent(Peer& host, uint64_t id) {
    const auto& list = host.net->FindObject(id)->networkedComponents();
    return static_cast<uint32_t>(std::find(list.begin(), list.end(), host.Rider(id)) - list.begin());
}

// A request message as a client would put it on the wire.
std::vector<uint8_t> RequestBytes(uint64_t id, uint32_t component, uint64_t playerId) {
    WireWriter w;
    w.PutU8(static_cast<uint8_t>(MessageKind::Request));
    w.PutVarint(id);
    w.PutVarint(component);
    w.PutU32(3411413528u);
    const std::vector<uint8_t> args = HostRequest<uint64_t, int, int>::Encode(playerId, 0, 0);
    w.PutVarint(args.size());
    w.PutBytes(args);
    return w.bytes();
}

// A bare transport endpoint on the cluster's network, driven by hand (no networking layer).
struct RawClient {
    std::unique_ptr<MemoryTransport> t;
    bool connected = false, closed = false;
    std::vector<std::pair<MessageKind, std::string>> got;  // kinds received, with the reason of refusals and goodbyes

    RawClient(Cluster& c, const std::string& address = {}) : t(c.memory.CreateTransport()) {
        t->address = address;
        t->StartClient();
    }
    void Poll() {
        TransportEvent e;
        while (t->Poll(e)) {
            if (e.type == TransportEvent::Type::Connected) connected = true;
            if (e.type == TransportEvent::Type::Disconnected) closed = true;
            if (e.type != TransportEvent::Type::Data || e.data.empty()) continue;
            std::string reason;
            const auto kind = static_cast<MessageKind>(e.data[0]);
            if (kind == MessageKind::ConnectRefuse || kind == MessageKind::Goodbye) {
                WireReader r(std::span<const uint8_t>(e.data).subspan(1));
                r.GetString(reason, Protocol::MaxReasonBytes);
            }
            got.push_back({kind, reason});
        }
    }
    void Send(const std::vector<uint8_t>& bytes) { t->Send(1, Channel::Reliable, bytes); }
    std::string Refusal() const {
        for (const auto& [k, why] : got)
            if (k == MessageKind::ConnectRefuse || k == MessageKind::Goodbye) return why;
        return {};
    }
};

std::vector<uint8_t> Hello(const std::string& version, const std::string& playerId = {}) {
    WireWriter w;
    w.PutU8(static_cast<uint8_t>(MessageKind::ConnectRequest));
    w.PutVarint(Protocol::Version);
    w.PutString(version);
    w.PutString(playerId);
    return w.bytes();
}

size_t LinesContaining(World& w, const std::string& text) {
    size_t n = 0;
    for (const auto& [level, line] : w.log().lines) n += line.find(text) != std::string::npos;
    return n;
}

}  // namespace

TEST(HostileClient, RequestsBeyondTheBudgetAreRefusedCountedAndEndInADisconnect) {
    Cluster c;
    Peer& host = c.Add("host");
    Peer& honest = c.Add("honest");
    Peer& evil = c.Add("evil");
    ASSERT_TRUE(c.Connect());
    const uint64_t mine = SpawnRider(c, 2), theirs = SpawnRider(c, 1);
    const uint32_t component = RiderComponent(host, mine);

    // A burst: the budget's worth runs, the rest is refused and counted.
    host.net->garbageThreshold = 1000;
    const int burst = static_cast<int>(host.net->requestBurst);
    for (int i = 0; i < 200; ++i) evil.net->transport()->Send(1, Channel::Reliable, RequestBytes(mine, component, i));
    c.Run(0.1);
    EXPECT_EQ(host.Rider(mine)->calls.size(), static_cast<size_t>(burst));
    EXPECT_EQ(host.net->StatsOf(2).messagesDropped, static_cast<uint64_t>(200 - burst));
    // One client's refusals take a few log lines, not one each.
    EXPECT_LE(LinesContaining(host.w(), "over the request budget"), 11u);
    EXPECT_GT(host.net->StatsOf(2).unloggedRefusals, 150u);

    // The budget refills at its rate; the honest client's budget is its own.
    c.Run(1.0);
    for (int i = 0; i < 5; ++i) honest.Rider(theirs)->SpawnPlayerServerRpc(1, 0, 0);
    for (int i = 0; i < 5; ++i) evil.Rider(mine)->SpawnPlayerServerRpc(2, 0, 0);
    c.Run(0.2);
    EXPECT_EQ(host.Rider(theirs)->calls.size(), 5u);
    EXPECT_EQ(host.Rider(mine)->calls.size(), static_cast<size_t>(burst + 5));
    EXPECT_EQ(host.net->StatsOf(1).messagesDropped, 0u);

    // With the usual threshold, over-budget requests disconnect like any invalid message.
    host.net->garbageThreshold = 25;
    for (int i = 0; i < 200; ++i) evil.net->transport()->Send(1, Channel::Reliable, RequestBytes(mine, component, i));
    ASSERT_TRUE(c.RunUntil([&] { return !evil.net->IsClient(); }));
    EXPECT_EQ(evil.net->DisconnectReason(), "too many invalid messages");
    EXPECT_TRUE(honest.net->IsConnectedClient());
}

namespace {
// A networked object whose one request is always refused by its handler.
class Grumpy : public NetworkedComponent {
public:
    HostRequest<int> Ask{this, "Ask", 77u, [this](int) { networkManager().RefuseRequest("no more"); }};
};
SceneObject* MakeGrumpy(World& w, Vector3 p, Quaternion r) {
    SceneObject& o = w.CreateObject("Grumpy");
    o.transform().SetPositionAndRotation(p, r);
    o.AddComponent<NetworkedObject>();
    o.AddComponent<Grumpy>();
    return &o;
}
}  // namespace

TEST(HostileClient, AHandlersRefusalCountsAgainstTheSender) {
    Cluster c;
    Peer& host = c.Add("host");
    Peer& evil = c.Add("evil");
    for (auto& p : c.peers) p->net->RegisterTemplate("Grumpy", &MakeGrumpy);
    ASSERT_TRUE(c.Connect());
    const uint64_t id = host.net->SpawnTemplate("Grumpy", {}, Quaternion::Identity(), 1)->NetworkObjectId();
    ASSERT_TRUE(c.RunUntil([&] { return evil.net->FindObject(id) != nullptr; }));
    host.net->requestBurst = 1000;
    Grumpy* mine = evil.net->FindObject(id)->GetComponent<Grumpy>();
    for (int i = 0; i < 30; ++i) mine->Ask(i);
    ASSERT_TRUE(c.RunUntil([&] { return !evil.net->IsClient(); }));
    EXPECT_EQ(evil.net->DisconnectReason(), "too many invalid messages");
    EXPECT_TRUE(host.w().log().Contains(LogLevel::Error, "Refused a request from client 1: Ask: no more"));
    // The host's own request is only logged.
    NetworkedObject* own = host.net->SpawnTemplate("Grumpy", {}, Quaternion::Identity(), 0);
    own->GetComponent<Grumpy>()->Ask(1);
    c.Run(0.05);
    EXPECT_TRUE(host.w().log().Contains(LogLevel::Error, "Ask: no more"));
    EXPECT_TRUE(host.net->IsListening());
}

TEST(HostileClient, AVariablesMessageNamingAnObjectTwiceIsRefusedWhole) {
    // Float changes are key differences: +1 then +0x7F7FFFFF from 0 lands on +infinity, while each
    // difference alone, checked against the value held now, looks finite (the largest float).
    struct Case { const char* what; uint64_t slot; int components; };
    const Case cases[] = {{"speed (float)", 1, 1}, {"NVlastVelocity (3-vector)", 3, 3}};
    for (const Case& k : cases) {
        Cluster c;
        Peer& host = c.Add("host");
        Peer& evil = c.Add("evil");
        Peer& other = c.Add("other");
        ASSERT_TRUE(c.Connect());
        const uint64_t id = SpawnRider(c, 1);
        WireWriter w;
        w.PutU8(static_cast<uint8_t>(MessageKind::Variables));
        w.PutVarint(2);
        for (int64_t step : {int64_t(1), int64_t(0x7F7FFFFF)}) {
            w.PutVarint(id);
            w.PutVarint(2);  // one change
            w.PutVarint(k.slot);
            for (int i = 0; i < k.components; ++i) w.PutSigned(step);
        }
        evil.net->transport()->Send(1, Channel::Reliable, w.bytes());
        c.Run(0.3);
        EXPECT_EQ(host.net->StatsOf(1).messagesDropped, 1u) << k.what;
        EXPECT_TRUE(host.w().log().Contains(LogLevel::Error, "object named twice")) << k.what;
        for (Peer* p : {&host, &other}) {
            EXPECT_TRUE(std::isfinite(p->Rider(id)->speed.Value())) << k.what;
            EXPECT_TRUE(std::isfinite(p->Rider(id)->lastVelocity.Value().x)) << k.what;
        }
    }
}

TEST(HostileClient, PoseEntriesForUnknownObjectsAreCountedAndNeverIssuedIdsRefused) {
    struct Case { const char* what; bool despawnedObject; uint64_t dropped; };
    const Case cases[] = {{"an object despawned a moment ago", true, 0}, {"an id the host never gave out", false, 1}};
    for (const Case& k : cases) {
        Cluster c;
        Peer& host = c.Add("host");
        Peer& evil = c.Add("evil");
        ASSERT_TRUE(c.Connect());
        uint64_t id = 9999;
        if (k.despawnedObject) {
            id = SpawnRider(c, 1);
            host.net->FindObject(id)->Despawn(true);
            c.Run(0.2);
        }
        const NetworkStats before = host.net->StatsOf(1);
        WireWriter w;
        w.PutU8(static_cast<uint8_t>(MessageKind::Poses));
        w.PutVarint(100000);  // sequence
        w.PutVarint(2);       // one entry, no acknowledgement
        w.PutVarint(id);
        w.PutU8(0);      // absolute
        w.PutVarint(3);  // its time and a whole rotation follow
        w.PutVarint(1);
        w.PutU32(0);
        evil.net->transport()->Send(1, Channel::Unreliable, w.bytes());
        c.Run(0.2);
        EXPECT_EQ(host.net->StatsOf(1).unknownPoseEntries - before.unknownPoseEntries, 1u) << k.what;
        EXPECT_EQ(host.net->StatsOf(1).messagesDropped - before.messagesDropped, k.dropped) << k.what;
    }
}

TEST(HostileClient, ConnectionsThatNeverFinishTheHandshakeAreBoundedAndDropped) {
    Cluster c;
    Peer& host = c.Add("host");
    ASSERT_TRUE(host.net->StartHost());
    // Twelve silent connections from one address, eight more from as many others.
    std::vector<std::unique_ptr<RawClient>> raw;
    for (int i = 0; i < 12; ++i) raw.push_back(std::make_unique<RawClient>(c, "127.1.1.1"));
    for (int i = 0; i < 8; ++i) raw.push_back(std::make_unique<RawClient>(c, "127.2.2." + std::to_string(i)));
    host.net->maxPendingHandshakes = 10;
    c.Run(0.2);
    for (auto& r : raw) r->Poll();
    int refusedAtOnce = 0;
    for (auto& r : raw) refusedAtOnce += !r->Refusal().empty();
    // Four from the one address are let in, the other eight refused; then six of the others fill the ten.
    EXPECT_EQ(refusedAtOnce, 8 + 2);
    EXPECT_TRUE(raw[11]->Refusal().find("from one address") != std::string::npos) << raw[11]->Refusal();
    EXPECT_TRUE(raw[19]->Refusal().find("at once") != std::string::npos) << raw[19]->Refusal();
    // A real player meanwhile is told why at once; once the slow ones time out (and hear why) it gets in.
    Peer& player = c.Add("player");
    ASSERT_TRUE(player.net->StartClient());
    ASSERT_TRUE(c.RunUntil([&] { return !player.net->IsClient(); }, 1.0));
    EXPECT_NE(player.net->DisconnectReason().find("try again"), std::string::npos) << player.net->DisconnectReason();
    c.Run(host.net->handshakeTimeout);
    ASSERT_TRUE(player.net->StartClient());
    ASSERT_TRUE(c.RunUntil([&] { return player.net->IsConnectedClient(); }, 1.0));
    for (auto& r : raw) r->Poll();
    EXPECT_EQ(raw[0]->Refusal(), "the connection was not set up in time");
    EXPECT_TRUE(raw[0]->closed);
    EXPECT_FALSE(host.w().log().Contains("client 0"));
}

TEST(HostileClient, MalformedHandshakesAreRefusedAtOnceWithAReason) {
    struct Case { const char* what; std::vector<uint8_t> hello; const char* reason; };
    const Case cases[] = {
        {"a game version over 64 bytes", Hello(std::string(65, 'v')), "malformed"},
        {"a game version that is not UTF-8", Hello("1.0\xC3"), "malformed"},
        {"a lobby player id over 128 bytes", Hello("1.0", std::string(129, 'p')), "malformed"},
        {"another game version", Hello("0.9"), "game version 0.9 is not the host's 1.0"},
    };
    for (const Case& k : cases) {
        Cluster c;
        Peer& host = c.Add("host");
        host.net->gameVersion = "1.0";
        ASSERT_TRUE(host.net->StartHost());
        RawClient raw(c);
        ASSERT_TRUE(c.RunUntil([&] { raw.Poll(); return raw.connected; }));
        raw.Send(k.hello);
        c.Run(0.1);
        raw.Poll();
        ASSERT_FALSE(raw.got.empty()) << k.what;
        EXPECT_EQ(raw.got[0].first, MessageKind::ConnectRefuse) << k.what;
        EXPECT_NE(raw.got[0].second.find(k.reason), std::string::npos) << k.what << ": " << raw.got[0].second;
        EXPECT_TRUE(raw.closed) << k.what;
    }
}

TEST(HostileClient, GarbageBeforeTheHandshakeEndsInAGoodbyeNotAClientZero) {
    Cluster c;
    Peer& host = c.Add("host");
    ASSERT_TRUE(host.net->StartHost());
    RawClient raw(c);
    ASSERT_TRUE(c.RunUntil([&] { raw.Poll(); return raw.connected; }));
    for (int i = 0; i < 30; ++i) raw.Send({0xEE, 1, 2});
    c.Run(0.2);
    raw.Poll();
    EXPECT_EQ(raw.Refusal(), "too many invalid messages");
    EXPECT_TRUE(raw.closed);
    EXPECT_TRUE(host.w().log().Contains(LogLevel::Error, "Dropped a message from a connection in its handshake"));
    EXPECT_FALSE(host.w().log().Contains("client 0"));
}

TEST(HostileClient, NoMoreClientsThanTheRoomHolds) {
    Cluster c;
    Peer& host = c.Add("host");
    host.net->capacity = 3;  // the host and two clients
    c.Add("one");
    c.Add("two");
    ASSERT_TRUE(c.Connect());
    Peer& late = c.Add("late");
    ASSERT_TRUE(late.net->StartClient());
    ASSERT_TRUE(c.RunUntil([&] { return !late.net->IsClient(); }, 1.0));
    EXPECT_EQ(late.net->DisconnectReason(), "the room is full (3 players)");
    EXPECT_EQ(host.net->ConnectedClientsIds(), (std::vector<uint64_t>{0, 1, 2}));
    // A place that frees up can be taken again.
    c.peers[1]->net->Shutdown();
    ASSERT_TRUE(c.RunUntil([&] { return host.net->ConnectedClientsIds().size() == 2; }, 2.0));
    ASSERT_TRUE(late.net->StartClient());
    EXPECT_TRUE(c.RunUntil([&] { return late.net->IsConnectedClient(); }, 1.0));
}

// On a lossy link the host's unreliable poses can arrive before its reliable acceptance. They are dropped without
// counting against the host: 25 strikes would otherwise end a join that is going well.
TEST(HostileClient, PosesOvertakingTheAcceptanceAreDroppedWithoutEndingTheJoin) {
    Cluster c;
    std::unique_ptr<MemoryTransport> host(c.memory.CreateTransport());
    ASSERT_TRUE(host->StartHost().ok());
    Peer& client = c.Add("client");
    ASSERT_TRUE(client.net->StartClient());
    bool connected = false, closed = false;
    auto poll = [&] {
        TransportEvent e;
        while (host->Poll(e)) {
            connected = connected || e.type == TransportEvent::Type::Connected;
            closed = closed || e.type == TransportEvent::Type::Disconnected;
        }
    };
    ASSERT_TRUE(c.RunUntil([&] { poll(); return connected; }));
    for (uint64_t sequence = 1; sequence <= 40; ++sequence) {
        WireWriter w;
        w.PutU8(static_cast<uint8_t>(MessageKind::Poses));
        w.PutVarint(sequence);
        w.PutVarint(0);  // no entries, no acknowledgement
        host->Send(1, Channel::Unreliable, w.bytes());
        c.Run(1.0 / 60.0);
    }
    c.Run(0.2);
    poll();
    EXPECT_FALSE(closed);
    EXPECT_TRUE(client.net->IsClient());
    EXPECT_FALSE(client.w().log().Contains(LogLevel::Error, "Dropped a message from the host"));
}
