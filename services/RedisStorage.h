#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "services/ServiceLog.h"
#include "services/Storage.h"

struct redisContext;

namespace services {

/// Where a Redis server is and how to log in: read from redis://HOST:PORT[/DB]; the password is never part of it.
struct RedisAddress {
    std::string host = "127.0.0.1";
    int port = 6379;
    int database = 0;
    std::string password;  ///< from the environment (RODALIVRE_REDIS_PASSWORD); empty: no AUTH

    /// Reads redis://HOST:PORT[/DB]; a clear error otherwise (the text is never echoed: it could hold a password)
    static Result<RedisAddress> Parse(const std::string& url);
    /// redis://HOST:PORT/DB, safe to log
    std::string Describe() const;
};

// Storage on a Redis server that several service processes share. Each record is one value under its own key;
// indexes are Redis sets, hashes and sorted sets by creation sequence, one of which holds the joinable rooms' records
// themselves, so that a page of the room list is one plain read. Inserts, deletes, token takes and back-offs
// are server-side scripts (one atomic step each); updates of a record re-read it under WATCH and write it in a
// MULTI/EXEC that fails if anyone changed it meanwhile, then try again, so no change is ever lost between processes.
// A connection that fails throws StorageUnavailable; the next call connects afresh.
class RedisStorage : public Storage {
public:
    /// `keyPrefix` keeps these keys apart from anything else in the database
    RedisStorage(RedisAddress address, ServiceLog* log = nullptr, std::string keyPrefix = "rl:");
    /// Longest wait for an answer before the connection counts as lost (2 s unless set; before the first call)
    void SetCommandTimeout(double seconds) { commandTimeoutMs_ = static_cast<int64_t>(seconds * 1000); }
    ~RedisStorage() override;

    /// Connects once and answers PING; an error names what failed (nothing is kept from a failed try)
    Result<void> Check();

    uint64_t NextSequence() override;
    using Storage::InsertLobby;
    Inserted InsertLobby(const LobbyRecord& lobby, size_t hostLimit) override;
    std::optional<LobbyRecord> GetLobby(const std::string& id) override;
    std::optional<std::string> LobbyIdByCode(const std::string& code) override;
    Result<LobbyRecord> UpdateLobby(const std::string& id, const Change<LobbyRecord>& change) override;
    bool DeleteLobby(const std::string& id) override;
    uint64_t ScanLobbies(uint64_t after, bool oldestFirst, const std::function<bool(const LobbySummary&)>& keep,
                         const std::function<bool(const LobbyRecord&)>& visit, const ScanHints& hints = {},
                         size_t budget = 0) override;
    size_t HostedBy(const std::string& playerId) override;
    std::vector<std::string> LobbiesOfPlayer(const std::string& playerId) override;
    size_t LobbyCount() override;

    bool InsertAllocation(const AllocationRecord& allocation) override;
    std::optional<AllocationRecord> GetAllocation(const std::string& id) override;
    std::optional<std::string> AllocationIdByJoinCode(const std::string& joinCode) override;
    Result<AllocationRecord> UpdateAllocation(const std::string& id, const Change<AllocationRecord>& change) override;
    bool DeleteAllocation(const std::string& id) override;
    std::vector<AllocationRecord> ListAllocations() override;

    bool TakeToken(const std::string& key, double burst, double perSecond, int64_t nowMs) override;
    int64_t BackoffWaitMs(const std::string& key, int64_t nowMs) override;
    void BackoffFailed(const std::string& key, int64_t nowMs, const BackoffSettings& settings) override;
    void MarkRelayAlive(const std::string& relayId, int64_t ttlMs) override;
    bool RelayAlive(const std::string& relayId) override;
    /// Drops entries of the room list's index that are no longer their room's stored record, 128 a call
    void Tidy() override;

    /// Record forms as stored (exposed for tests)
    static std::string Encode(const LobbyRecord& lobby);
    static std::optional<LobbyRecord> DecodeLobby(std::string_view text);
    static std::string Encode(const AllocationRecord& allocation);
    static std::optional<AllocationRecord> DecodeAllocation(std::string_view text);

    class Connection;

private:
    /// A connection taken from the pool for one call, given back when the call ends well
    class Lease;
    Lease Take();
    void Give(std::unique_ptr<Connection> connection);
    void Lost(const std::string& why);
    uint64_t ScanJoinable(uint64_t after, bool oldestFirst, const std::function<bool(const LobbySummary&)>& keep,
                          const std::function<bool(const LobbyRecord&)>& visit, const ScanHints& hints, size_t budget);
    void Reached();

    template <class T>
    Result<T> Transact(const std::string& key, const Change<T>& change, Error notFound,
                       std::optional<T> (*decode)(std::string_view),
                       const std::function<void(Connection&, const T& before, const T& after,
                                                const std::string& storedBefore)>& write);

    RedisAddress address_;
    ServiceLog* log_;
    std::string prefix_;
    std::mutex poolMutex_;
    std::vector<std::unique_ptr<Connection>> pool_;
    std::atomic<bool> reachable_{true};
    int64_t commandTimeoutMs_ = 2000;
    std::atomic<uint64_t> tidyRank_{0};  ///< where the next Tidy step starts in the room list's index
};

}  // namespace services
