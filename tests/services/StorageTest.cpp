// What every storage must do, run on the in-memory store and on Redis.
#include <gtest/gtest.h>

#include <hiredis/hiredis.h>

#include <barrier>
#include <filesystem>
#include <thread>
#include <vector>

#include "StorageFixture.h"
#include "net/relay-protocol/Crypto.h"
#include "services/LobbyService.h"

using namespace services;
using servicestest::Store;
using servicestest::StorageTest;

namespace {

LobbyRecord Room(Storage& s, const std::string& host, const std::string& code, int max = 4) {
    LobbyRecord l;
    l.id = crypto::Hex(crypto::RandomBytes(16));
    l.code = code;
    l.name = "Sala " + code;
    l.nameFolded = LobbyService::Fold(l.name);
    l.hostId = host;
    l.maxPlayers = max;
    l.players.push_back({host, 1000});
    l.data["VERSION"] = {false, "1.2"};
    l.data["START_KEY"] = {true, "JOIN1234"};
    l.sequence = s.NextSequence();
    l.createdMs = l.updatedMs = l.heartbeatMs = 1000 + static_cast<int64_t>(l.sequence);
    return l;
}

// What the room list's query tells a store: public rooms with a free place.
ScanHints RoomListHints() {
    ScanHints h;
    h.publicOnly = true;
    h.slotsAtLeast = 1;
    return h;
}

std::optional<Error> AddPlayer(LobbyRecord& l, const std::string& p) {
    if (l.IsMember(p)) return std::nullopt;
    if (l.AvailableSlots() <= 0) return Error{"lobby is full", kReasonLobbyFull};
    l.players.push_back({p, 2000});
    return std::nullopt;
}

}  // namespace

TEST_P(StorageTest, LobbiesKeepTheirFieldsAndIndexesThroughInsertUpdateAndDelete) {
    Storage& s = store();
    LobbyRecord a = Room(s, "host-a", "AAAAAA"), b = Room(s, "host-a", "BBBBBB"), c = Room(s, "host-c", "CCCCCC");
    ASSERT_TRUE(s.InsertLobby(a));
    ASSERT_TRUE(s.InsertLobby(b));
    ASSERT_TRUE(s.InsertLobby(c));
    LobbyRecord sameCode = Room(s, "host-x", "AAAAAA"), sameId = Room(s, "host-x", "DDDDDD");
    sameId.id = a.id;
    EXPECT_FALSE(s.InsertLobby(sameCode));
    EXPECT_FALSE(s.InsertLobby(sameId));
    EXPECT_FALSE(s.LobbyIdByCode("DDDDDD"));

    auto got = s.GetLobby(a.id);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->name, a.name);
    EXPECT_EQ(got->nameFolded, "sala aaaaaa");
    EXPECT_EQ(got->sequence, a.sequence);
    EXPECT_EQ(got->heartbeatMs, a.heartbeatMs);
    EXPECT_EQ(got->data.at("START_KEY").value, "JOIN1234");
    EXPECT_TRUE(got->data.at("START_KEY").memberOnly);
    EXPECT_EQ(got->players.at(0).joinedMs, 1000);
    EXPECT_EQ(s.LobbyIdByCode("BBBBBB"), b.id);
    EXPECT_EQ(s.HostedBy("host-a"), 2u);
    EXPECT_EQ(s.LobbyCount(), 3u);

    // Members join c then a: the player's rooms come oldest first whatever the order of joining.
    for (const auto& id : {c.id, a.id})
        ASSERT_TRUE(s.UpdateLobby(id, [](LobbyRecord& l) { return AddPlayer(l, "rider"); }).ok());
    EXPECT_EQ(s.LobbiesOfPlayer("rider"), (std::vector<std::string>{a.id, c.id}));

    // A refused change leaves the record as it was; a change cannot move the keys.
    auto refused = s.UpdateLobby(a.id, [](LobbyRecord& l) -> std::optional<Error> {
        l.name = "lost";
        return Error{"no", kReasonForbidden};
    });
    EXPECT_EQ(refused.reason, kReasonForbidden);
    EXPECT_EQ(s.GetLobby(a.id)->name, a.name);
    auto moved = s.UpdateLobby(a.id, [](LobbyRecord& l) -> std::optional<Error> {
        l.code = "ZZZZZZ";
        l.players.erase(l.players.begin() + 1);  // the rider leaves
        return std::nullopt;
    });
    ASSERT_TRUE(moved.ok());
    EXPECT_EQ(moved.value().code, "AAAAAA");
    EXPECT_EQ(s.LobbyIdByCode("AAAAAA"), a.id);
    EXPECT_EQ(s.LobbiesOfPlayer("rider"), std::vector<std::string>{c.id});
    // A renamed room is found by its new name only.
    ASSERT_TRUE(s.UpdateLobby(a.id, [](LobbyRecord& l) -> std::optional<Error> {
                     l.name = "Pista Nova";
                     l.nameFolded = LobbyService::Fold(l.name);
                     return std::nullopt;
                 }).ok());
    auto named = [&](std::string_view text) {
        std::vector<std::string> ids;
        s.ScanLobbies(0, false, [](const LobbySummary&) { return true; }, [&](const LobbyRecord& l) {
            ids.push_back(l.id);
            return true;
        }, ScanHints{.nameContains = text});
        return ids;
    };
    EXPECT_EQ(named("nova"), std::vector<std::string>{a.id});
    EXPECT_EQ(named("aaaaaa"), std::vector<std::string>{});
    EXPECT_EQ(named("sala"), (std::vector<std::string>{c.id, b.id}));
    EXPECT_EQ(s.UpdateLobby("00000000000000000000000000000000", [](LobbyRecord&) { return std::nullopt; }).reason,
              kReasonLobbyNotFound);

    EXPECT_TRUE(s.DeleteLobby(c.id));
    EXPECT_FALSE(s.DeleteLobby(c.id));
    EXPECT_FALSE(s.GetLobby(c.id));
    EXPECT_FALSE(s.LobbyIdByCode("CCCCCC"));
    EXPECT_TRUE(s.LobbiesOfPlayer("rider").empty());
    EXPECT_EQ(s.HostedBy("host-c"), 0u);
    EXPECT_EQ(s.LobbyCount(), 2u);
}

TEST_P(StorageTest, ScansGoByCreationOrderBothWaysAndResumeWhereABudgetEnds) {
    Storage& s = store();
    std::vector<uint64_t> sequences;
    for (int i = 0; i < 40; ++i) {
        LobbyRecord l = Room(s, "h" + std::to_string(i), "C" + std::to_string(10000 + i));
        l.isPrivate = i % 3 == 0;
        ASSERT_TRUE(s.InsertLobby(l));
        sequences.push_back(l.sequence);
    }
    auto all = [](const LobbySummary&) { return true; };
    auto scan = [&](uint64_t after, bool oldest, size_t budget, uint64_t* resume = nullptr) {
        std::vector<uint64_t> seen;
        uint64_t r = s.ScanLobbies(after, oldest, [](const LobbySummary& x) { return !x.isPrivate; },
                                   [&](const LobbyRecord& l) {
                                       seen.push_back(l.sequence);
                                       return true;
                                   }, {}, budget);
        if (resume) *resume = r;
        return seen;
    };
    std::vector<uint64_t> open;
    for (size_t i = 0; i < sequences.size(); ++i)
        if (i % 3 != 0) open.push_back(sequences[i]);
    EXPECT_EQ(scan(0, true, 0), open);
    EXPECT_EQ(scan(0, false, 0), std::vector<uint64_t>(open.rbegin(), open.rend()));
    // After a cursor: only older rooms newest first, only newer ones oldest first.
    EXPECT_EQ(scan(sequences[20], false, 0).front(), sequences[19]);
    EXPECT_EQ(scan(sequences[20], true, 0).front(), sequences[22]);

    // Budgeted pieces (private rooms are examined too) add up to the whole walk, with no room twice.
    std::vector<uint64_t> pieces;
    uint64_t after = 0;
    int steps = 0;
    do {
        auto part = scan(after, true, 7, &after);
        pieces.insert(pieces.end(), part.begin(), part.end());
        ++steps;
    } while (after != 0 && steps < 100);
    EXPECT_EQ(pieces, open);
    EXPECT_EQ(steps, 6);  // 40 rooms, 7 a step

    // The visitor stops the walk.
    int visits = 0;
    EXPECT_EQ(s.ScanLobbies(0, false, all, [&](const LobbyRecord&) { return ++visits < 3; }), 0u);
    EXPECT_EQ(visits, 3);
}

// The room list's own query (public rooms with a free place) walks only the joinable rooms, and a room comes and
// goes from that walk as it fills, frees a place, turns private or is deleted, also when another handle changed it.
TEST_P(StorageTest, TheRoomListWalkFollowsFillingLeavingPrivacyAndDeletion) {
    Storage& s = store();
    auto other = Another();
    Storage& t = Handle(other);
    LobbyRecord open = Room(s, "a", "OPEN01", 2), full = Room(s, "b", "FULL01", 1), hidden = Room(s, "c", "PRIV01");
    hidden.isPrivate = true;
    for (const auto* l : {&open, &full, &hidden}) ASSERT_TRUE(s.InsertLobby(*l));
    auto listed = [&](Storage& on) {
        std::vector<std::string> codes;
        on.ScanLobbies(0, false, [](const LobbySummary&) { return true; }, [&](const LobbyRecord& l) {
            codes.push_back(l.code);
            return true;
        }, RoomListHints());
        return codes;
    };
    using Codes = std::vector<std::string>;
    EXPECT_EQ(listed(s), Codes{"OPEN01"});
    ASSERT_TRUE(t.UpdateLobby(open.id, [](LobbyRecord& l) { return AddPlayer(l, "rider"); }).ok());
    EXPECT_EQ(listed(s), Codes{}) << "a full room is not in the list";
    ASSERT_TRUE(t.UpdateLobby(full.id, [](LobbyRecord& l) {
        l.maxPlayers = 3;
        return std::nullopt;
    }).ok());
    ASSERT_TRUE(t.UpdateLobby(open.id, [](LobbyRecord& l) {
        std::erase_if(l.players, [](const LobbyPlayer& p) { return p.id == "rider"; });
        return std::nullopt;
    }).ok());
    EXPECT_EQ(listed(s), (Codes{"FULL01", "OPEN01"}));
    ASSERT_TRUE(t.UpdateLobby(hidden.id, [](LobbyRecord& l) {
        l.isPrivate = false;
        return std::nullopt;
    }).ok());
    ASSERT_TRUE(t.UpdateLobby(full.id, [](LobbyRecord& l) {
        l.isPrivate = true;
        return std::nullopt;
    }).ok());
    EXPECT_EQ(listed(s), (Codes{"PRIV01", "OPEN01"}));
    // What the list hands out is the room as it is now, not as it was listed first.
    ASSERT_TRUE(t.UpdateLobby(open.id, [](LobbyRecord& l) {
        l.heartbeatMs = 777;
        return std::nullopt;
    }).ok());
    int64_t heartbeat = 0;
    s.ScanLobbies(0, true, [](const LobbySummary&) { return true; }, [&](const LobbyRecord& l) {
        heartbeat = l.heartbeatMs;
        return false;
    }, RoomListHints());
    EXPECT_EQ(heartbeat, 777);
    ASSERT_TRUE(t.DeleteLobby(hidden.id));
    EXPECT_EQ(listed(s), Codes{"OPEN01"});
}

// Many writers at once (separate connections on Redis, as separate processes have): no change is lost and no room
// takes more players than it has seats.
TEST_P(StorageTest, ConcurrentUpdatesLoseNothingAndCapacityHolds) {
    Storage& s = store();
    LobbyRecord big = Room(s, "host", "BIG123", 1000), small = Room(s, "host", "SMA123", 4);
    ASSERT_TRUE(s.InsertLobby(big));
    ASSERT_TRUE(s.InsertLobby(small));
    std::atomic<int> seated{0}, full{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            auto own = Another();
            Storage& mine = Handle(own);
            for (int i = 0; i < 20; ++i) {
                const std::string p = "p" + std::to_string(t) + "-" + std::to_string(i);
                EXPECT_TRUE(mine.UpdateLobby(big.id, [&](LobbyRecord& l) { return AddPlayer(l, p); }).ok());
                auto r = mine.UpdateLobby(small.id, [&](LobbyRecord& l) { return AddPlayer(l, p); });
                (r.ok() ? seated : full)++;
                if (!r.ok()) {
                    EXPECT_EQ(r.reason, kReasonLobbyFull);
                }
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(s.GetLobby(big.id)->players.size(), 161u);
    EXPECT_EQ(seated.load(), 3);
    EXPECT_EQ(full.load(), 157);
    EXPECT_EQ(s.GetLobby(small.id)->players.size(), 4u);
    EXPECT_EQ(s.LobbiesOfPlayer("p3-7").size(), s.GetLobby(small.id)->IsMember("p3-7") ? 2u : 1u);
}

// One host creating rooms on many handles at once (as through several processes): the limit on rooms per host is
// tested in the insert itself, so exactly that many are stored however the inserts interleave.
TEST_P(StorageTest, TheRoomsPerHostLimitHoldsForInsertsAtOnce) {
    Storage& s = store();
    std::atomic<int> stored{0}, hostFull{0};
    std::barrier start(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            auto own = Another();
            Storage& mine = Handle(own);
            LobbyRecord l = Room(mine, "busy-host", "H" + std::to_string(10000 + t));
            start.arrive_and_wait();
            switch (mine.InsertLobby(l, 3)) {
                case Storage::Inserted::Yes: ++stored; break;
                case Storage::Inserted::HostFull: ++hostFull; break;
                case Storage::Inserted::Taken: ADD_FAILURE() << "a fresh id and code counted as taken";
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(stored.load(), 3);
    EXPECT_EQ(hostFull.load(), 5);
    EXPECT_EQ(s.HostedBy("busy-host"), 3u);
    // Another host is not held back, and a room deleted makes a place again.
    EXPECT_EQ(s.InsertLobby(Room(s, "other-host", "OTHER1"), 3), Storage::Inserted::Yes);
    const std::string one = s.LobbiesOfPlayer("busy-host").front();
    ASSERT_TRUE(s.DeleteLobby(one));
    EXPECT_EQ(s.InsertLobby(Room(s, "busy-host", "AGAIN1"), 3), Storage::Inserted::Yes);
    EXPECT_EQ(s.InsertLobby(Room(s, "busy-host", "AGAIN2"), 3), Storage::Inserted::HostFull);
    EXPECT_EQ(s.LobbyCount(), 4u);
}

TEST_P(StorageTest, AllocationsKeepTheirRelayAndIssuedIds) {
    Storage& s = store();
    AllocationRecord a;
    a.id = crypto::Hex(crypto::RandomBytes(16));
    a.joinCode = "JOINCODE";
    a.keyBase64 = "a2V5";
    a.hostPlayerId = "host";
    a.hostConnectionId = 4000000000u;
    a.maxConnections = 3;
    a.createdMs = 1767225600123;
    a.relayId = "relay-a";
    a.relayHost = "127.0.0.2";
    a.relayPort = 7351;
    ASSERT_TRUE(s.InsertAllocation(a));
    AllocationRecord sameCode = a;
    sameCode.id = crypto::Hex(crypto::RandomBytes(16));
    EXPECT_FALSE(s.InsertAllocation(sameCode));
    EXPECT_EQ(s.AllocationIdByJoinCode("JOINCODE"), a.id);

    auto u = s.UpdateAllocation(a.id, [](AllocationRecord& r) -> std::optional<Error> {
        r.issuedConnections.push_back({77, 1767225600999, true});
        r.hostBound = true;
        r.joinCode = "MOVED";
        return std::nullopt;
    });
    ASSERT_TRUE(u.ok());
    auto got = s.GetAllocation(a.id);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->joinCode, "JOINCODE");
    EXPECT_EQ(got->hostConnectionId, 4000000000u);
    EXPECT_EQ(got->createdMs, 1767225600123);
    EXPECT_EQ(got->relayId, "relay-a");
    EXPECT_EQ(got->relayHost, "127.0.0.2");
    EXPECT_EQ(got->relayPort, 7351);
    EXPECT_TRUE(got->hostBound);
    ASSERT_EQ(got->issuedConnections.size(), 1u);
    EXPECT_EQ(got->issuedConnections[0].issuedMs, 1767225600999);
    EXPECT_TRUE(got->issuedConnections[0].bound);
    EXPECT_EQ(s.ListAllocations().size(), 1u);

    EXPECT_TRUE(s.DeleteAllocation(a.id));
    EXPECT_FALSE(s.DeleteAllocation(a.id));
    EXPECT_FALSE(s.AllocationIdByJoinCode("JOINCODE"));
    EXPECT_TRUE(s.ListAllocations().empty());
    EXPECT_EQ(s.UpdateAllocation(a.id, [](AllocationRecord&) { return std::nullopt; }).reason,
              kReasonAllocationNotFound);
}

// Buckets and back-offs are one per key for every handle on the store (what makes a limit hold across processes).
TEST_P(StorageTest, TokenBucketsAndBackoffsAreSharedByEveryHandle) {
    auto other = Another();
    Storage& a = store();
    Storage& b = Handle(other);
    EXPECT_TRUE(a.TakeToken("k", 3, 2, 0));
    EXPECT_TRUE(b.TakeToken("k", 3, 2, 0));
    EXPECT_TRUE(a.TakeToken("k", 3, 2, 0));
    EXPECT_FALSE(b.TakeToken("k", 3, 2, 0));
    EXPECT_TRUE(a.TakeToken("other", 3, 2, 0));
    EXPECT_FALSE(a.TakeToken("k", 3, 2, 400));  // 0.8 of a token earned back
    EXPECT_TRUE(b.TakeToken("k", 3, 2, 500));
    EXPECT_FALSE(a.TakeToken("k", 3, 2, 500));
    EXPECT_FALSE(a.TakeToken("k", 3, 2, 300));  // a clock behind the last take earns nothing

    BackoffSettings s{.freeFailures = 2, .firstMs = 1000, .longestMs = 4000, .forgetMs = 60'000};
    a.BackoffFailed("g", 0, s);
    b.BackoffFailed("g", 0, s);
    EXPECT_EQ(a.BackoffWaitMs("g", 0), 0);
    a.BackoffFailed("g", 0, s);
    EXPECT_EQ(b.BackoffWaitMs("g", 0), 1000);
    b.BackoffFailed("g", 1000, s);
    EXPECT_EQ(a.BackoffWaitMs("g", 1500), 1500);
    for (int i = 0; i < 5; ++i) a.BackoffFailed("g", 3000, s);
    EXPECT_EQ(b.BackoffWaitMs("g", 3000), 4000);  // capped
    EXPECT_EQ(b.BackoffWaitMs("unknown", 3000), 0);
    b.BackoffFailed("g", 3000 + 60'001, s);  // forgotten: this is a first failure again
    EXPECT_EQ(a.BackoffWaitMs("g", 3000 + 60'001), 0);
}

INSTANTIATE_TEST_SUITE_P(BothStores, StorageTest, testing::Values(Store::Memory, Store::Redis), servicestest::StoreName);

// Redis alone: relays that stop saying they run, a server that goes away and comes back, and the address forms.
TEST(RedisStorage, ARelayIsAliveOnlyWhileItSaysSo) {
    RedisStorage s(servicestest::SharedRedisAddress(), nullptr, "alive:");
    s.MarkRelayAlive("r1", 200);
    EXPECT_TRUE(s.RelayAlive("r1"));
    EXPECT_FALSE(s.RelayAlive("r2"));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_FALSE(s.RelayAlive("r1"));
}

TEST(RedisStorage, ALostServerThrowsUnavailableAndTheStoreRecoversWhenItReturns) {
    servicestest::RedisProcess redis;
    auto address = RedisAddress::Parse(redis.url());
    ASSERT_TRUE(address.ok());
    RedisStorage s(address.value());
    ASSERT_TRUE(s.Check().ok());
    LobbyRecord l = Room(s, "host", "LOST12");
    ASSERT_TRUE(s.InsertLobby(l));
    redis.Stop();
    EXPECT_THROW(s.GetLobby(l.id), StorageUnavailable);
    EXPECT_THROW(s.UpdateLobby(l.id, [](LobbyRecord&) { return std::nullopt; }), StorageUnavailable);
    EXPECT_THROW(s.TakeToken("k", 1, 1, 0), StorageUnavailable);
    EXPECT_FALSE(s.Check().ok());
    EXPECT_EQ(s.Check().reason, kReasonUnavailable);
    redis.Start();  // an empty server: nothing was saved
    EXPECT_TRUE(s.Check().ok());
    EXPECT_FALSE(s.GetLobby(l.id));
    EXPECT_TRUE(s.InsertLobby(Room(s, "host", "BACK12")));  // scripts are loaded again as needed
    EXPECT_EQ(s.LobbyCount(), 1u);
}

// During an outage every call tries to connect again: a try that fails (nothing listening, a refused login) must
// leave no socket or connection state behind, or the process grows for as long as the outage lasts.
TEST(RedisStorage, FailedConnectsLeaveNothingOpenBehind) {
    auto openFiles = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{});
    };
    servicestest::RedisProcess redis({"--requirepass", "right-password"});
    RedisAddress refusedLogin = RedisAddress::Parse(redis.url()).value();
    refusedLogin.password = "wrong-password";
    RedisAddress nobodyThere = refusedLogin;
    nobodyThere.host = redis.socket() + ".gone";
    RedisAddress loggedIn = refusedLogin;
    loggedIn.password = "right-password";
    RedisStorage a(refusedLogin), b(nobodyThere), c(loggedIn);
    ASSERT_TRUE(c.Check().ok());
    const auto before = openFiles();
    for (int i = 0; i < 50; ++i) {
        EXPECT_FALSE(a.Check().ok());
        EXPECT_THROW(a.GetLobby("x"), StorageUnavailable);
        EXPECT_FALSE(b.Check().ok());
    }
    EXPECT_EQ(openFiles(), before);
    EXPECT_TRUE(c.Check().ok());
}

// Redis tests a query's filters on its own side: every answer, its order and its pages must still be what the memory
// store gives for the same rooms, for every kind of filter (and the edges of the numbers), both orders, with and
// without a small scan budget.
TEST(RedisStorage, QueriesGiveWhatTheMemoryStoreGivesForTheSameRooms) {
    MemoryStorage memory;
    static std::atomic<int> run{0};
    RedisStorage redis(servicestest::SharedRedisAddress(), nullptr, "agree" + std::to_string(++run) + ":");
    const int64_t now = 10'000'000;
    const char* names[] = {"Sala", "PISTA Norte", "zona", "Sala do Zé", "Norte 1"};
    for (int i = 0; i < 240; ++i) {
        LobbyRecord l = Room(memory, "h" + std::to_string(i % 9), "R" + std::to_string(100000 + i), 1 + i % 8);
        l.name = std::string(names[i % 5]) + " " + std::to_string(i);
        l.nameFolded = LobbyService::Fold(l.name);
        for (int p = 1; p < 1 + i % 5 && p < l.maxPlayers; ++p) l.players.push_back({"m" + std::to_string(p), 2000});
        l.isPrivate = i % 7 == 0;
        l.heartbeatMs = now - (i % 11) * 5000;  // from 35 s on, past the 30 s that hide a room
        ASSERT_TRUE(memory.InsertLobby(l));
        ASSERT_TRUE(redis.InsertLobby(l));
    }
    auto filter = [](QueryField field, QueryOp op, const std::string& text) {
        QueryFilter f{field, op, text, LobbyService::Fold(text), 0};
        if (field != QueryField::Name) f.number = std::stoll(text);
        return f;
    };
    using F = QueryField;
    using O = QueryOp;
    const std::vector<std::vector<QueryFilter>> queries = {
        {},
        {filter(F::AvailableSlots, O::Gt, "-1")},
        {filter(F::AvailableSlots, O::Gt, "0")},
        {filter(F::AvailableSlots, O::Eq, "2")},
        {filter(F::AvailableSlots, O::Ne, "0"), filter(F::AvailableSlots, O::Le, "4")},
        {filter(F::MaxPlayers, O::Lt, "4"), filter(F::MaxPlayers, O::Ge, "2")},
        {filter(F::MaxPlayers, O::Gt, "9223372036854775807")},
        {filter(F::AvailableSlots, O::Lt, "-9223372036854775808")},
        {filter(F::AvailableSlots, O::Ge, "-9223372036854775808"), filter(F::MaxPlayers, O::Le, "9223372036854775807")},
        {filter(F::Name, O::Contains, "NORTE")},
        {filter(F::Name, O::Contains, "a 1"), filter(F::AvailableSlots, O::Gt, "1")},
        {filter(F::Name, O::Contains, "zé 1")},
        {filter(F::Name, O::Eq, "Sala 15")},
        {filter(F::Name, O::Ne, "zona 2"), filter(F::Name, O::Lt, "zona 3")},
        {filter(F::Name, O::Ge, "sala do"), filter(F::Name, O::Contains, "do")},
        {filter(F::Name, O::Contains, "nada disso")},
    };
    for (size_t budget : {size_t{20000}, size_t{23}}) {
        LobbySettings settings;
        settings.scanBudget = budget;
        LobbyService onMemory(memory, settings, [&] { return now; }), onRedis(redis, settings, [&] { return now; });
        for (size_t qi = 0; qi < queries.size(); ++qi)
            for (bool oldestFirst : {false, true}) {
                SCOPED_TRACE("query " + std::to_string(qi) + (oldestFirst ? " oldest first" : " newest first") +
                             ", budget " + std::to_string(budget));
                QueryRequest q;
                q.count = 7;
                q.filters = queries[qi];
                q.oldestFirst = oldestFirst;
                // The whole walk page by page: the rooms in order, the same pages and the same continuation tokens
                // (also where the budget cuts a page short: both stores walk a search's rarest piece of text).
                auto walk = [&](LobbyService& service) {
                    std::vector<std::string> rooms, tokens;
                    QueryRequest paging = q;
                    for (int page = 0; page < 200; ++page) {
                        auto p = service.Query("p", paging);
                        EXPECT_TRUE(p.ok()) << p.error;
                        if (!p.ok()) break;
                        for (const auto& l : p.value().results) rooms.push_back(l.id);
                        tokens.push_back(p.value().continuationToken);
                        if (p.value().continuationToken.empty()) break;
                        paging.continuationToken = p.value().continuationToken;
                    }
                    return std::make_pair(rooms, tokens);
                };
                auto [expected, expectedTokens] = walk(onMemory);
                auto [got, gotTokens] = walk(onRedis);
                EXPECT_EQ(got, expected);
                EXPECT_EQ(gotTokens, expectedTokens);
            }
    }
    // The walk that deletes forsaken rooms picks the same ones.
    LobbySettings settings;
    settings.deleteAfterMs = 40'000;
    LobbyService onMemory(memory, settings, [&] { return now; }), onRedis(redis, settings, [&] { return now; });
    const size_t swept = onMemory.Sweep();
    EXPECT_GT(swept, 0u);
    EXPECT_EQ(onRedis.Sweep(), swept);
    EXPECT_EQ(redis.LobbyCount(), memory.LobbyCount());
}

// A lobby record as Redis keeps it: every field comes back, records in the older JSON form are still read, and a
// record with a field missing or of the wrong kind is refused rather than guessed at.
TEST(RedisStorage, LobbyRecordsReadBackWholeAndBrokenOnesAreRefused) {
    LobbyRecord l;
    l.id = "0123456789abcdef0123456789abcdef";
    l.code = "XYZ234";
    l.name = "Sala \"do\" Zé \\ 🏍";
    l.hostId = "host";
    l.maxPlayers = 7;
    l.isPrivate = true;
    l.players = {{"host", 1767225600123}, {"rider", -5}};
    l.data["START_KEY"] = {true, "JOIN\n1234"};
    l.data["VERSION"] = {false, ""};
    l.sequence = 18446744073709551615u;
    l.createdMs = 1767225600123;
    l.updatedMs = 1767225600999;
    l.heartbeatMs = -1;
    auto same = [&](const std::optional<LobbyRecord>& got) {
        ASSERT_TRUE(got);
        EXPECT_EQ(got->id, l.id);
        EXPECT_EQ(got->code, l.code);
        EXPECT_EQ(got->name, l.name);
        EXPECT_EQ(got->nameFolded, LobbyService::Fold(l.name));
        EXPECT_EQ(got->hostId, l.hostId);
        EXPECT_EQ(got->maxPlayers, l.maxPlayers);
        EXPECT_EQ(got->isPrivate, l.isPrivate);
        ASSERT_EQ(got->players.size(), 2u);
        EXPECT_EQ(got->players[1].id, "rider");
        EXPECT_EQ(got->players[1].joinedMs, -5);
        ASSERT_EQ(got->data.size(), 2u);
        EXPECT_TRUE(got->data.at("START_KEY").memberOnly);
        EXPECT_EQ(got->data.at("START_KEY").value, "JOIN\n1234");
        EXPECT_EQ(got->data.at("VERSION").value, "");
        EXPECT_EQ(got->sequence, l.sequence);
        EXPECT_EQ(got->createdMs, l.createdMs);
        EXPECT_EQ(got->updatedMs, l.updatedMs);
        EXPECT_EQ(got->heartbeatMs, l.heartbeatMs);
    };
    same(RedisStorage::DecodeLobby(RedisStorage::Encode(l)));
    const std::string older =
        R"({"code":"XYZ234","created":1767225600123,"data":{"START_KEY":{"member":true,"value":"JOIN\n1234"},)"
        R"("VERSION":{"member":false,"value":""}},"heartbeat":-1,"hostId":"host","id":"0123456789abcdef0123456789abcdef",)"
        R"("max":7,"name":"Sala \"do\" Zé \\ 🏍","players":[{"id":"host","joined":1767225600123},{"id":"rider","joined":-5}],)"
        R"("private":true,"seq":18446744073709551615,"updated":1767225600999,"later":{"a":[1,{"b":2}]}})";
    same(RedisStorage::DecodeLobby(older));

    const std::string good = R"({"id":"i","code":"C","name":"n","hostId":"h","max":2,"private":false,"seq":1,)"
                             R"("created":1,"updated":1,"heartbeat":1,"data":{},"players":[]})";
    ASSERT_TRUE(RedisStorage::DecodeLobby(good));
    auto with = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    for (const std::string& broken : {with(R"("max":2)", R"("max":"2")"), with(R"("max":2)", R"("max":2.5)"),
                                      with(R"("max":2,)", ""), with(R"("seq":1)", R"("seq":-1)"),
                                      with(R"("private":false)", R"("private":0)"), with(R"("data":{})", R"("data":[])"),
                                      with(R"("players":[])", R"("players":[{"id":"p"}])"),
                                      with(R"("players":[])", R"("players":[7])"),
                                      with(R"("data":{})", R"("data":{"K":{"value":"v"}})"), good + "x",
                                      std::string("\x81\xa2id"), std::string(), std::string("{"),
                                      with(R"("max":2)", R"("max":4294967298)")}) {
        SCOPED_TRACE(broken);
        EXPECT_FALSE(RedisStorage::DecodeLobby(broken));
    }
}

// Rooms stored by a version without the name, heartbeat and joinable-room indexes are found by a search and by the
// room list, and swept when forsaken, once a process has checked the store.
TEST(RedisStorage, RoomsStoredBeforeTheIndexesJoinThemAtTheFirstCheck) {
    const std::string prefix = "older" + std::to_string(::getpid()) + ":";
    RedisStorage s(servicestest::SharedRedisAddress(), nullptr, prefix);
    for (const char* code : {"AAAAAA", "BBBBBB", "CCCCCC"}) ASSERT_TRUE(s.InsertLobby(Room(s, "host", code)));
    // Leave the rooms as such a version did: without any of the indexes' keys.
    redisContext* raw = redisConnectUnix(servicestest::SharedRedis().socket().c_str());
    ASSERT_TRUE(raw && !raw->err);
    auto* keys = static_cast<redisReply*>(redisCommand(raw, "KEYS %s", (prefix + "name:*").c_str()));
    ASSERT_TRUE(keys && keys->elements > 0);
    for (size_t i = 0; i < keys->elements; ++i)
        freeReplyObject(redisCommand(raw, "DEL %b", keys->element[i]->str, keys->element[i]->len));
    freeReplyObject(keys);
    freeReplyObject(redisCommand(raw, "DEL %s", (prefix + "heartbeats").c_str()));
    freeReplyObject(redisCommand(raw, "DEL %s", (prefix + "joinable").c_str()));
    freeReplyObject(redisCommand(raw, "DEL %s", (prefix + "index-version").c_str()));
    redisFree(raw);
    auto found = [&](std::string_view text) {
        size_t n = 0;
        s.ScanLobbies(0, false, [](const LobbySummary&) { return true; }, [&](const LobbyRecord&) { return ++n > 0; },
                      ScanHints{.nameContains = text});
        return n;
    };
    auto listed = [&] {
        size_t n = 0;
        s.ScanLobbies(0, false, [](const LobbySummary&) { return true; }, [&](const LobbyRecord&) { return ++n > 0; },
                      RoomListHints());
        return n;
    };
    EXPECT_EQ(found("bbbbbb"), 0u);
    EXPECT_EQ(listed(), 0u);
    ASSERT_TRUE(s.Check().ok());
    EXPECT_EQ(found("bbbbbb"), 1u);
    EXPECT_EQ(found("sala"), 3u);
    EXPECT_EQ(listed(), 3u);
    ASSERT_TRUE(s.Check().ok());  // once is enough: nothing changes the second time
    EXPECT_EQ(found("sala"), 3u);
    EXPECT_EQ(listed(), 3u);
    // Their heartbeats (in the first seconds of 1970) are long past: the sweeper finds them all.
    LobbyService lobby(s, {}, [] { return int64_t{1'000'000'000}; });
    EXPECT_EQ(lobby.Sweep(), 3u);
    EXPECT_EQ(s.LobbyCount(), 0u);
}

// A process that does not keep the room list's index (an older version beside this one) changes or deletes a room
// behind it: the list may show the room as it was for a while, never for good.
TEST(RedisStorage, RoomListEntriesThatAreNoLongerTheRoomsRecordAreDropped) {
    const std::string prefix = "tidy" + std::to_string(::getpid()) + ":";
    RedisStorage s(servicestest::SharedRedisAddress(), nullptr, prefix);
    LobbyRecord changed = Room(s, "a", "CHNG01"), gone = Room(s, "b", "GONE01"), kept = Room(s, "c", "KEPT01");
    for (const auto* l : {&changed, &gone, &kept}) ASSERT_TRUE(s.InsertLobby(*l));
    changed.heartbeatMs = 999'999;
    redisContext* raw = redisConnectUnix(servicestest::SharedRedis().socket().c_str());
    ASSERT_TRUE(raw && !raw->err);
    const std::string record = RedisStorage::Encode(changed);
    freeReplyObject(redisCommand(raw, "SET %s %b", (prefix + "lobby:" + changed.id).c_str(), record.data(), record.size()));
    freeReplyObject(redisCommand(raw, "DEL %s", (prefix + "lobby:" + gone.id).c_str()));
    redisFree(raw);
    auto listed = [&] {
        std::vector<std::string> codes;
        s.ScanLobbies(0, true, [](const LobbySummary&) { return true; }, [&](const LobbyRecord& l) {
            codes.push_back(l.code);
            return true;
        }, RoomListHints());
        return codes;
    };
    EXPECT_EQ(listed().size(), 3u);  // as they were
    s.Tidy();
    EXPECT_EQ(listed(), std::vector<std::string>{"KEPT01"});
    // The next change through this version lists the changed room again, as it is now.
    ASSERT_TRUE(s.UpdateLobby(changed.id, [](LobbyRecord&) { return std::nullopt; }).ok());
    EXPECT_EQ(listed(), (std::vector<std::string>{"CHNG01", "KEPT01"}));
}

TEST(RedisStorage, AddressesAreReadStrictlyAndNeverCarryAPassword) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int port, db;
    };
    const Case cases[] = {
        {"redis://127.0.0.1:6380", true, "127.0.0.1", 6380, 0},
        {"redis://127.0.0.3:6379/4", true, "127.0.0.3", 6379, 4},
        {"redis://[::1]:6379/0", true, "::1", 6379, 0},
        {"unix:/run/redis/redis.sock?db=2", true, "/run/redis/redis.sock", 0, 2},
        {"redis://host", false, "", 0, 0},
        {"redis://host:0", false, "", 0, 0},
        {"redis://host:6379/x", false, "", 0, 0},
        {"redis://host:6379/-1", false, "", 0, 0},
        {"http://host:6379", false, "", 0, 0},
        {"unix:relative.sock", false, "", 0, 0},
        {"redis://:hunter2@host:6379", false, "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto a = RedisAddress::Parse(c.text);
        ASSERT_EQ(a.ok(), c.ok) << a.error;
        if (!c.ok) {
            EXPECT_EQ(a.error.find("hunter2"), std::string::npos);
            continue;
        }
        EXPECT_EQ(a.value().host, c.host);
        EXPECT_EQ(a.value().port, c.port);
        EXPECT_EQ(a.value().database, c.db);
        EXPECT_EQ(a.value().Describe().find('@'), std::string::npos);
    }
}
