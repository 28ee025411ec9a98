#include <gtest/gtest.h>

#include <random>

#include "tests/support/NetTestKit.h"
#include "engine/net/WireWriter.h"

using namespace nettest;

namespace {
// Spawns a rider from the host and runs the cluster until every peer has a copy, so that callers
// can use Rider(id) without a null check. All peers must be connected first, or the wait runs out
// after 5 simulated seconds. EXPECT is used because ASSERT cannot appear in a function that
// returns a value.
uint64_t SpawnAndWait(Cluster& c, uint64_t owner) {
    NetworkedObject* obj = c.peers[0]->net->SpawnTemplate("Rider", {}, Quaternion::Identity(), owner);
    const uint64_t id = obj->NetworkObjectId();
    EXPECT_TRUE(c.RunUntil([&] {
        for (auto& p : c.peers)
            if (!p->Rider(id)) return false;
        return true;
    }));
    return id;
}
}  // namespace

TEST(BadLink, ValuesConvergeAndReliableMessagesStayInOrder) {
    Cluster c;
    c.memory.Seed(42);
    c.memory.conditions = {0.05, 0.04, 0.10, 0.02, 0.10};  // 50 ms + 0..40 ms (50 ± 20), 10% loss, reordering
    Peer& host = c.Add("host");
    Peer& one = c.Add("client 1");
    Peer& two = c.Add("client 2");
    ASSERT_TRUE(c.Connect());
    const uint64_t id = SpawnAndWait(c, 1);
    TestRider* mine = one.Rider(id);

    std::vector<int> seenByTwo;
    // Attached after the spawn, so the list holds only later changes as client 2 sees them.
    two.Rider(id)->gear.OnValueChanged([&](int, int now) { seenByTwo.push_back(now); });
    for (int frame = 1; frame <= 240; ++frame) {
        mine->gear = frame;                              // a new value every frame
        mine->speed = 0.37f * frame;
        // Frames 10, 20 up to 240 make 24 calls with motoID 1 to 24, so the number itself shows
        // the order of arrival.
        if (frame % 10 == 0) mine->SpawnPlayerServerRpc(frame, frame / 10, -frame);
        mine->transform().SetPosition({0.1f * frame, 0, 0});
        c.Run(1.0 / 60.0);
    }
    mine->playerName = "última";
    c.Run(2.0);  // let everything settle

    for (Peer* p : {&host, &two}) {
        TestRider* r = p->Rider(id);
        EXPECT_EQ(r->gear.Value(), 240);
        // An exact comparison is right here: the last frame computed the same float product, 0.37f
        // * 240, and the value must arrive unaltered.
        EXPECT_EQ(r->speed.Value(), 0.37f * 240);
        EXPECT_EQ(r->playerName.Value().str(), "última");
        // The last position set was 0.1 * 240 = 24 m along x.
        EXPECT_LT(Vector3::Distance(r->transform().position(), {24, 0, 0}), 0.01f);
    }
    // Ticks batch several frames, so some values are skipped, but never out of order.
    EXPECT_TRUE(std::is_sorted(seenByTwo.begin(), seenByTwo.end()));
    // Sorted and without equal neighbours means strictly rising: no gear value was reported twice.
    EXPECT_EQ(std::adjacent_find(seenByTwo.begin(), seenByTwo.end()), seenByTwo.end());
    ASSERT_EQ(host.Rider(id)->calls.size(), 24u);
    // With the size of 24 checked above, this shows that each request ran exactly once and in the
    // order it was sent.
    for (size_t i = 0; i < 24; ++i) EXPECT_EQ(host.Rider(id)->calls[i].motoID, static_cast<int>(i + 1));
}

TEST(Garbage, MalformedClientInputNeverHurtsTheHostOrOtherClients) {
    Cluster c;
    Peer& host = c.Add("host");
    Peer& honest = c.Add("honest");
    Peer& evil = c.Add("evil");
    host.net->garbageThreshold = 1000;  // count everything, disconnect nobody yet
    ASSERT_TRUE(c.Connect());
    const uint64_t id = SpawnAndWait(c, 1);
    honest.Rider(id)->gear = 2;
    honest.Rider(id)->playerName = "Bia";
    c.Run(0.2);

    std::mt19937 rng(7);
    Transport* t = evil.net->transport();
    int sent = 0;
    // Writes straight to the client's transport, past its NetworkManager, so the bytes reach the
    // host just as they are built here. Connection 1 is the host as seen from a client.
    auto send = [&](std::vector<uint8_t> b, Channel ch = Channel::Reliable) {
        t->Send(1, ch, b);
        ++sent;
    };
    for (int i = 0; i < 300; ++i) {  // random bytes with a plausible first byte
        // Lengths run from 1 to 40 bytes, never 0, because the first byte is overwritten below.
        std::vector<uint8_t> b(1 + rng() % 40);
        for (auto& x : b) x = static_cast<uint8_t>(rng());
        b[0] = static_cast<uint8_t>(1 + rng() % 10);
        send(b, rng() % 2 ? Channel::Reliable : Channel::Unreliable);
    }
    WireWriter ok;  // a well-formed write to the honest client's rider, cut at every length
    ok.PutU8(static_cast<uint8_t>(MessageKind::Variables));
    ok.PutVarint(1);
    ok.PutVarint(id);
    ok.PutVarint(2);  // one change
    // Variables count from 0 in the order TestRider declares them: gear is 0, speed 1 and
    // playerName 5.
    ok.PutVarint(5);  // playerName
    ok.PutString("Mallory");
    // The lengths run from 0 to one byte short of the whole, so the complete message is never sent
    // and no prefix may change the name.
    for (size_t n = 0; n < ok.size(); ++n) send(std::vector<uint8_t>(ok.bytes().begin(), ok.bytes().begin() + n));
    send(std::vector<uint8_t>(Protocol::MaxMessageBytes + 10, 6));  // oversized
    c.Run(0.5);

    // The malformed client joined second, so the host knows it as client 2.
    EXPECT_GT(host.net->StatsOf(2).messagesDropped, 250u);
    EXPECT_TRUE(host.net->IsListening());
    EXPECT_TRUE(honest.net->IsConnectedClient());
    // The sender's own copy is checked too, since it shows what the host replicates.
    for (Peer* p : {&host, &honest, &evil}) {
        EXPECT_EQ(p->Rider(id)->gear.Value(), 2);
        EXPECT_EQ(p->Rider(id)->playerName.Value().str(), "Bia");
    }
    // The honest client still gets through.
    honest.Rider(id)->gear = 3;
    ASSERT_TRUE(c.RunUntil([&] { return evil.Rider(id)->gear.Value() == 3; }));

    // With the usual threshold, a client that keeps sending garbage is disconnected.
    host.net->garbageThreshold = host.net->StatsOf(2).messagesDropped + 5;
    // The limit now lies 5 above the current count, so these ten messages must cross it: from 310
    // dropped, say, the limit is 315 and ten more would make 320.
    for (int i = 0; i < 10; ++i) send({0xEE});
    ASSERT_TRUE(c.RunUntil([&] { return !evil.net->IsClient(); }));
    EXPECT_EQ(evil.net->DisconnectReason(), "too many invalid messages");
    EXPECT_TRUE(honest.net->IsConnectedClient());
}

TEST(PoseReplication, RemoteCopiesFollowSmoothlyAndSnapOnTeleports) {
    Cluster c;
    c.memory.conditions.latency = 0.03;
    Peer& host = c.Add("host");
    Peer& one = c.Add("client 1");
    Peer& two = c.Add("client 2");
    ASSERT_TRUE(c.Connect());
    const uint64_t id = SpawnAndWait(c, 1);
    Transform& owner = one.Rider(id)->transform();
    Transform& remote = two.Rider(id)->transform();

    // Drive at 20 m/s along x with a slow turn; sample the remote copy every frame.
    float maxStep = 0;
    // Holds the position of the previous frame, so the distance to it is the step the remote copy
    // made in one frame.
    Vector3 last = remote.position();
    for (int frame = 0; frame < 120; ++frame) {
        // That is 20 / 60 = 0.33 m and half a degree per frame.
        owner.SetPositionAndRotation({20.0f * frame / 60.0f, 0, 0}, Quaternion::Euler(0, frame * 0.5f, 0));
        c.Run(1.0 / 60.0);
        // The first half second is left out, while the remote copy is still getting up to speed.
        if (frame > 30) maxStep = std::max(maxStep, Vector3::Distance(remote.position(), last));
        last = remote.position();
    }
    EXPECT_LT(maxStep, 0.6f) << "interpolated: no jumps of a whole tick or more (0.67 m)";
    // The lower bound proves that the copy really moves; a frozen one would pass the upper bound.
    EXPECT_GT(maxStep, 0.2f);
    const float lag = owner.position().x - remote.position().x;
    EXPECT_GT(lag, 0.5f) << "shown a little behind";
    // At 20 m/s, 0.5 to 6 m behind means 0.025 to 0.3 s of delay.
    EXPECT_LT(lag, 6.0f);
    // The owner now stands still, so the delayed copy has time to close the gap.
    c.Run(1.0);
    EXPECT_LT(Vector3::Distance(remote.position(), owner.position()), 0.005f);
    EXPECT_LT(Quaternion::Angle(remote.rotation(), owner.rotation()), 0.3f);
    EXPECT_LT(Vector3::Distance(host.Rider(id)->transform().position(), owner.position()), 0.005f);

    // A teleport is shown at once, without sliding through the points between.
    owner.SetPosition({500, 10, 0});
    bool sawMidway = false;
    for (int frame = 0; frame < 60; ++frame) {
        c.Run(1.0 / 60.0);
        const float x = remote.position().x;
        // The drive ended at x = 20 * 119 / 60 = 39.7 m, so a position between 45 and 495 can only
        // come from sliding towards the target.
        if (x > 45 && x < 495) sawMidway = true;
    }
    EXPECT_FALSE(sawMidway);
    EXPECT_LT(Vector3::Distance(remote.position(), {500, 10, 0}), 0.005f);
}

TEST(PoseReplication, ACopyWhoseSpawnComesAfterItsFirstPosesStillFollows) {
    // On a lossy link the reliable spawn of a rider can be resent after that rider's first poses got through
    // unreliably. Those poses have nothing to land on yet; once the copy exists it must follow its rider, not stay
    // where it was spawned while the rider keeps moving.
    Cluster c;
    c.memory.Seed(7);
    c.memory.conditions.latency = 0.03;
    Peer& host = c.Add("host");
    Peer& one = c.Add("client 1");
    ASSERT_TRUE(c.Connect());
    NetworkedObject* obj = host.net->SpawnTemplate("Rider", {}, Quaternion::Identity(), 0);
    ASSERT_NE(obj, nullptr);
    const uint64_t id = obj->NetworkObjectId();
    c.memory.conditions.loss = 0.9;  // the spawn goes out on this tick and is resent several round trips later
    c.Run(2.0 / 60.0);
    c.memory.conditions.loss = 0;
    Transform& rider = obj->transform();
    float x = 0;
    auto ride = [&] {
        x += 20.0f / 60.0f;
        rider.SetPosition({x, 0, 0});
        c.Run(1.0 / 60.0);
    };
    int frames = 0;
    for (; !one.Rider(id) && frames < 600; ++frames) ride();
    ASSERT_NE(one.Rider(id), nullptr);
    ASSERT_GT(frames, 10) << "poses went before the spawn arrived";
    for (int i = 0; i < 120; ++i) ride();
    EXPECT_LT(Vector3::Distance(one.Rider(id)->transform().position(), rider.position()), 3.0f)
        << "the copy is at " << one.Rider(id)->transform().position().x << ", its rider at " << x;
}
