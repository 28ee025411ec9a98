#pragma once
#include <map>
#include <vector>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>

#include "services/Storage.h"
#include "services/WriterFirstMutex.h"

namespace services {

// Storage for one service process: maps under a reader-writer lock that lets a waiting writer go first.
class MemoryStorage : public Storage {
public:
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
    void MarkRelayAlive(const std::string&, int64_t) override {}
    /// One process: its own relay is the only one, and it runs while the storage does
    bool RelayAlive(const std::string&) override { return true; }

private:
    void IndexMembers(const LobbyRecord& lobby, bool add);
    std::vector<LobbySummary>::iterator SummaryOf(uint64_t sequence);
    void IndexName(const LobbySummary& lobby, bool add);
    void IndexHost(const LobbyRecord& lobby, bool add);
    void IndexJoinable(const LobbySummary& lobby, bool add);

    WriterFirstMutex lobbyMutex_;
    uint64_t sequence_ = 0;
    std::map<uint64_t, LobbyRecord> lobbies_;  // by creation sequence
    std::vector<LobbySummary> summaries_;      // the same rooms, by creation sequence, compact
    // Every one-, two- and three-byte piece of a folded name → the rooms whose name has it (sorted): a "name
    // contains" query walks the shortest list of its pieces instead of every room, whatever the text's length.
    std::unordered_map<uint32_t, std::vector<uint64_t>> grams_;
    // The Joinable rooms (public, with a free place) by creation sequence: what the room list walks.
    std::vector<uint64_t> joinable_;
    std::unordered_map<std::string, size_t> hosted_;  // host → rooms it hosts
    std::unordered_map<std::string, uint64_t> byId_;
    std::unordered_map<std::string, std::string> byCode_;
    std::unordered_map<std::string, std::unordered_set<std::string>> byPlayer_;

    std::mutex allocationMutex_;
    std::unordered_map<std::string, AllocationRecord> allocations_;
    std::unordered_map<std::string, std::string> byJoinCode_;

    // Buckets that have refilled and back-offs that are forgotten are dropped now and then, so the tables stay small.
    struct Bucket {
        double tokens;
        int64_t lastMs;
        int64_t fullAtMs;  // when it holds its burst again
    };
    struct Backoff {
        int failures = 0;
        int64_t lastMs = 0;
        int64_t blockedUntilMs = 0;
        int64_t forgetAtMs = 0;
    };
    std::mutex limitMutex_;
    std::unordered_map<std::string, Bucket> buckets_;
    std::unordered_map<std::string, Backoff> backoffs_;
    int64_t lastBucketPruneMs_ = 0, lastBackoffPruneMs_ = 0;
};

}  // namespace services
