#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "services/ApiError.h"
#include "services/LobbyRecord.h"
#include "services/Storage.h"

namespace services {

/// Lobby timing and limits.
struct LobbySettings {
    int64_t hideAfterMs = 30'000;     ///< no heartbeat for this long: left out of queries
    int64_t deleteAfterMs = 120'000;  ///< no heartbeat for this long: deleted
    int maxPlayersLimit = 100;        ///< largest capacity a room may ask for
    int maxRoomsPerHost = 3;          ///< rooms one player hosts at once (the game hosts one)
    size_t maxDataBytes = 8192;       ///< keys and values of one room's data together
    size_t maxAnswerBytes = 128 * 1024;  ///< a page of rooms stops early rather than pass this (about, in JSON)
    size_t scanBudget = 20'000;       ///< rooms one query may examine; past it the page ends with a continuation
};

struct CreateLobbyRequest {
    std::string name;
    int maxPlayers = 0;
    bool isPrivate = false;
    std::map<std::string, LobbyDataValue> data;
};

enum class QueryField { AvailableSlots, MaxPlayers, Name };
enum class QueryOp { Eq, Ne, Lt, Le, Gt, Ge, Contains };

struct QueryFilter {
    QueryField field = QueryField::AvailableSlots;
    QueryOp op = QueryOp::Eq;
    std::string text;    ///< the value as the client sent it
    std::string folded;  ///< text with ASCII letters in lower case (for CONTAINS)
    int64_t number = 0;  ///< the same text read as an integer (numeric fields)
};

struct QueryRequest {
    int count = 10;                 ///< page size, 1…100
    std::string continuationToken;  ///< empty for the first page
    std::vector<QueryFilter> filters;
    bool oldestFirst = false;       ///< default order: creation time, newest first
};

struct QueryPage {
    std::vector<LobbyRecord> results;
    std::string continuationToken;  ///< empty when there is no further page
};

// The lobby's rules: who may see, join, heartbeat, delete and remove; what a query returns and in which order.
class LobbyService {
public:
    static constexpr int kMaxPageSize = 100;
    static constexpr size_t kMaxNameBytes = 100;
    static constexpr size_t kMaxDataKeys = 32;
    static constexpr size_t kMaxKeyBytes = 64;
    static constexpr size_t kMaxValueBytes = 2048;

    LobbyService(Storage& storage, LobbySettings settings, std::function<int64_t()> nowMs);

    Result<LobbyRecord> Create(const std::string& playerId, const CreateLobbyRequest& request);
    Result<QueryPage> Query(const std::string& playerId, const QueryRequest& request);
    Result<LobbyRecord> Get(const std::string& playerId, const std::string& lobbyId);
    Result<LobbyRecord> Join(const std::string& playerId, const std::string& lobbyId);
    Result<LobbyRecord> JoinByCode(const std::string& playerId, const std::string& code);
    Result<void> Heartbeat(const std::string& playerId, const std::string& lobbyId);
    Result<void> Delete(const std::string& playerId, const std::string& lobbyId);
    Result<void> RemovePlayer(const std::string& playerId, const std::string& lobbyId, const std::string& targetId);
    std::vector<std::string> Joined(const std::string& playerId);
    /// Deletes rooms whose last heartbeat is older than deleteAfterMs; returns how many
    size_t Sweep();

    /// The room code alphabet: upper case without the look-alikes I, O, 0 and 1
    static constexpr std::string_view kCodeAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    static constexpr size_t kCodeLength = 6;
    /// ASCII letters in lower case; other bytes unchanged
    static std::string Fold(std::string_view text);

private:
    Result<LobbyRecord> AddMember(const std::string& playerId, const std::string& lobbyId);
    bool Matches(const LobbySummary& lobby, const QueryRequest& request, int64_t now) const;
    /// What Matches asks, as hints a storage may test on its own side
    ScanHints HintsOf(const QueryRequest& request, int64_t now) const;

    Storage& storage_;
    LobbySettings settings_;
    std::function<int64_t()> nowMs_;
};

}  // namespace services
