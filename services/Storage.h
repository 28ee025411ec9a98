#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "services/ApiError.h"
#include "services/LobbyRecord.h"

namespace services {

/// The few fields a room query tests first, kept compactly so a scan over thousands of rooms stays fast.
struct LobbySummary {
    uint64_t sequence = 0;
    int64_t heartbeatMs = 0;
    int maxPlayers = 0;
    int players = 0;
    bool isPrivate = false;
    std::string nameFolded;

    static LobbySummary Of(const LobbyRecord& l) {
        return {l.sequence, l.heartbeatMs, l.maxPlayers, static_cast<int>(l.players.size()), l.isPrivate, l.nameFolded};
    }
};

/// What a scan's `keep` asks of a room, in a form a shared store can test on its own side, so that rooms keep would
/// refuse need not travel. Only a shortcut: keep still decides, and a store passes over only rooms that fail these.
struct ScanHints {
    std::string_view nameContains;  ///< every wanted room's folded name contains this ('' for any)
    bool publicOnly = false;        ///< private rooms are not wanted
    int64_t heartbeatFromMs = INT64_MIN;    ///< wanted rooms' last heartbeat is at or after this (Unix ms)
    int64_t heartbeatBeforeMs = INT64_MAX;  ///< ... and before this
    int64_t slotsAtLeast = INT64_MIN, slotsAtMost = INT64_MAX;        ///< available slots
    int64_t maxPlayersAtLeast = INT64_MIN, maxPlayersAtMost = INT64_MAX;
    size_t enough = 0;  ///< the visitor stops after at most this many rooms (0: it may take every one)

    /// True for the room list's own query (public rooms with a free place, any name): a store may then walk only
    /// the rooms that are Joinable, leaving the others out as an index does
    bool JoinableOnly() const { return nameContains.empty() && publicOnly && slotsAtLeast >= 1; }
};

/// A room a player could join from the room list: public, with a free place.
inline bool Joinable(bool isPrivate, size_t players, int maxPlayers) {
    return !isPrivate && static_cast<int64_t>(players) < maxPlayers;
}

/// Thrown by a shared store that cannot be reached (or refuses to answer): the request fails with 503 and may be
/// retried; nothing was read or, when a write was not confirmed, it may or may not have been applied.
struct StorageUnavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// A growing back-off after failures: the first `freeFailures` cost nothing; each one after that shuts the key out
/// for twice as long as the one before, from `firstMs` up to `longestMs`; a key without a failure for `forgetMs`
/// starts afresh.
struct BackoffSettings {
    int freeFailures = 5;
    int64_t firstMs = 1000;
    int64_t longestMs = 300'000;
    int64_t forgetMs = 600'000;
};

// Where lobbies and relay allocations live. Every rule is checked by the services above it; a storage only keeps
// records, keeps its indexes (room code, join code, player → lobbies) and makes each Update atomic. The in-memory
// store serves one process; a shared store (several service processes) implements the same calls.
class Storage {
public:
    /// A change applied atomically by Update*; returning an error leaves the record untouched
    template <class T>
    using Change = std::function<std::optional<Error>(T&)>;

    virtual ~Storage() = default;

    /// Next creation sequence number (strictly increasing)
    virtual uint64_t NextSequence() = 0;
    enum class Inserted { Yes, Taken, HostFull };
    /// Stores a new lobby unless its id or code is taken (Taken) or its host already hosts `hostLimit` lobbies
    /// (HostFull); the limit is tested in the same atomic step as the insert, so two processes cannot both pass it
    virtual Inserted InsertLobby(const LobbyRecord& lobby, size_t hostLimit) = 0;
    /// The same without a limit on the host; false when the id or code is taken
    bool InsertLobby(const LobbyRecord& lobby) { return InsertLobby(lobby, SIZE_MAX) == Inserted::Yes; }
    virtual std::optional<LobbyRecord> GetLobby(const std::string& id) = 0;
    virtual std::optional<std::string> LobbyIdByCode(const std::string& code) = 0;
    /// Applies change to the lobby atomically and returns the stored result; 16001 when the lobby does not exist
    virtual Result<LobbyRecord> UpdateLobby(const std::string& id, const Change<LobbyRecord>& change) = 0;
    /// Removes a lobby; false when there was none
    virtual bool DeleteLobby(const std::string& id) = 0;
    /// Visits lobbies by creation order (newest first unless oldestFirst), starting after sequence `after` (0 = from
    /// the start): `visit` sees only those whose summary passes `keep`; stop by returning false from visit. Neither
    /// may call back into the storage. `hints` say what keep wants: a storage may use them to skip rooms (it must
    /// still call keep on those it visits). `budget` bounds the rooms examined in one call (0: no bound), so no read
    /// holds the store for long; when it runs out before the end the sequence of the last room examined is returned
    /// (a scan resumes after it), otherwise 0. Rooms passed over for their hints count as examined; rooms an index of
    /// the storage leaves out (a name search's, or the rooms that are not Joinable when hints.JoinableOnly()) are
    /// not examined at all.
    virtual uint64_t ScanLobbies(uint64_t after, bool oldestFirst, const std::function<bool(const LobbySummary&)>& keep,
                                 const std::function<bool(const LobbyRecord&)>& visit, const ScanHints& hints = {},
                                 size_t budget = 0) = 0;
    /// How many lobbies playerId hosts
    virtual size_t HostedBy(const std::string& playerId) = 0;
    /// Ids of the lobbies playerId is a member of
    virtual std::vector<std::string> LobbiesOfPlayer(const std::string& playerId) = 0;
    virtual size_t LobbyCount() = 0;

    /// Stores a new allocation; false when its id or join code is taken
    virtual bool InsertAllocation(const AllocationRecord& allocation) = 0;
    virtual std::optional<AllocationRecord> GetAllocation(const std::string& id) = 0;
    virtual std::optional<std::string> AllocationIdByJoinCode(const std::string& joinCode) = 0;
    /// Applies change atomically; 16010 when the allocation does not exist
    virtual Result<AllocationRecord> UpdateAllocation(const std::string& id, const Change<AllocationRecord>& change) = 0;
    virtual bool DeleteAllocation(const std::string& id) = 0;
    /// All allocations (for the sweeper)
    virtual std::vector<AllocationRecord> ListAllocations() = 0;

    /// Takes one token from the bucket `key` at nowMs (it holds at most `burst` and earns `perSecond` back); false
    /// when it is empty. Every process on a shared store takes from the same bucket.
    virtual bool TakeToken(const std::string& key, double burst, double perSecond, int64_t nowMs) = 0;
    /// Milliseconds key must still wait after its failures (0: it may try)
    virtual int64_t BackoffWaitMs(const std::string& key, int64_t nowMs) = 0;
    /// Counts a failure of key at nowMs
    virtual void BackoffFailed(const std::string& key, int64_t nowMs, const BackoffSettings& settings) = 0;

    /// Says that the relay `relayId` is running, for ttlMs from now
    virtual void MarkRelayAlive(const std::string& relayId, int64_t ttlMs) = 0;
    /// False once a relay has not said so within its ttl (its allocations are then released)
    virtual bool RelayAlive(const std::string& relayId) = 0;
    /// One short step of mending what a shared store's indexes may have drifted from (the sweeper calls it)
    virtual void Tidy() {}
};

}  // namespace services
