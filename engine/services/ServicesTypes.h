#pragma once
// The records the game exchanges with the sign-in, lobby and relay services.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace engine::services {

/// Who may read a lobby data value.
enum class DataVisibility {
    Public,  ///< everyone, room queries included
    Member,  ///< only members of the room
};

/// One value of a lobby's data map.
struct DataObject {
    DataVisibility Visibility = DataVisibility::Public;
    std::string Value;
    DataObject() = default;
    DataObject(DataVisibility visibility, std::string value) : Visibility(visibility), Value(std::move(value)) {}
};

/// A member of a lobby.
struct LobbyPlayer {
    std::string Id;  ///< player id from sign-in
};

/// A room as the lobby returns it. Member-only data and the room code are present only for members.
struct Lobby {
    std::string Id;         ///< lobby id
    std::string LobbyCode;  ///< short room code players type ("" outside membership)
    std::string Name;
    int MaxPlayers = 0;
    int AvailableSlots = 0;
    bool IsPrivate = false;
    std::string HostId;
    std::vector<LobbyPlayer> Players;
    std::map<std::string, DataObject> Data;
};

/// Options of CreateLobby.
struct CreateLobbyOptions {
    bool IsPrivate = false;
    std::map<std::string, DataObject> Data;
};

/// Fields a room query can filter on.
enum class QueryFilterField { AvailableSlots, MaxPlayers, Name };
/// Comparison of a filter: the room's field OP the value.
enum class QueryFilterOp { EQ, NE, LT, LE, GT, GE, CONTAINS };

/// One filter; numeric fields compare with the number the text holds ("-1" included).
struct QueryFilter {
    QueryFilterField Field = QueryFilterField::AvailableSlots;
    std::string Value;
    QueryFilterOp Op = QueryFilterOp::GT;
    QueryFilter() = default;
    QueryFilter(QueryFilterField field, std::string value, QueryFilterOp op)
        : Field(field), Value(std::move(value)), Op(op) {}
};

/// Order of a query: by creation time.
struct QueryOrder {
    bool Asc = false;  ///< false: newest first
    QueryOrder() = default;
    explicit QueryOrder(bool asc) : Asc(asc) {}
};

/// What QueryLobbies asks.
struct QueryLobbiesOptions {
    int Count = 10;               ///< page size, 1…100
    bool SampleResults = false;   ///< must stay false
    std::vector<QueryFilter> Filters;
    std::vector<QueryOrder> Order;
    std::string ContinuationToken;  ///< "" for the first page; the previous response's token for the next
};

/// One page of rooms.
struct QueryResponse {
    std::vector<Lobby> Results;
    std::string ContinuationToken;  ///< "" when there is no further page
};

/// Where the relay listens.
struct RelayEndpoint {
    std::string Host;
    uint16_t Port = 0;
};

/// A relay allocation (host side) or a joined allocation (client side): what the relay transport needs.
struct Allocation {
    std::string AllocationId;
    RelayEndpoint Relay;
    uint32_t ConnectionId = 0;      ///< this peer's connection at the relay
    uint32_t HostConnectionId = 0;  ///< the host's connection (equal to ConnectionId on the host)
    std::vector<uint8_t> Key;       ///< this connection's key (bind MAC and DTLS pre-shared key)
    int MaxConnections = 0;         ///< clients besides the host
    bool IsHost = false;
};
using JoinAllocation = Allocation;

/// How the client reaches the services.
struct ServicesOptions {
    std::string url = "http://127.0.0.1:7350";  ///< http:// or https://
    std::string dataDir;                         ///< where the installation's credential is kept ("" = memory only)
    double connectTimeoutSeconds = 3;
    double requestTimeoutSeconds = 10;
    std::string caFile;                          ///< HTTPS: trust this certificate file instead of the system's
};

}  // namespace engine::services
