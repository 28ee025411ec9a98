#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace services {

/// One data value of a lobby.
struct LobbyDataValue {
    bool memberOnly = false;  ///< true: only members see it ("member"); false: listed in queries too ("public")
    std::string value;
};

/// A member of a lobby.
struct LobbyPlayer {
    std::string id;        ///< player id from sign-in
    int64_t joinedMs = 0;  ///< Unix milliseconds
};

/// A room as the lobby keeps it.
struct LobbyRecord {
    std::string id;              ///< random, 32 hex characters
    std::string code;            ///< short room code players type (upper case, unambiguous alphabet)
    std::string name;
    std::string nameFolded;      ///< name with ASCII letters in lower case (what "contains" searches)
    std::string hostId;          ///< player id of the creator; stays even if the host removes itself
    int maxPlayers = 0;
    bool isPrivate = false;
    std::vector<LobbyPlayer> players;  ///< the host first, then joiners in order
    std::map<std::string, LobbyDataValue> data;
    uint64_t sequence = 0;       ///< creation order; larger is newer
    int64_t createdMs = 0;       ///< Unix milliseconds
    int64_t updatedMs = 0;
    int64_t heartbeatMs = 0;     ///< last heartbeat (creation counts as one)

    int AvailableSlots() const { return maxPlayers - static_cast<int>(players.size()); }
    bool IsMember(const std::string& playerId) const {
        for (const auto& p : players)
            if (p.id == playerId) return true;
        return false;
    }
};

/// A connection id handed to a joiner. Unbound, it expires by age (never pushed out by newer joins); bound, it lives
/// as long as its binding.
struct IssuedConnection {
    uint32_t id = 0;
    int64_t issuedMs = 0;  ///< when issued, or when its binding ended
    bool bound = false;

    bool LiveAt(int64_t nowMs, int64_t ttlMs) const { return bound || nowMs - issuedMs <= ttlMs; }
};

/// A relay allocation as the relay keeps it.
struct AllocationRecord {
    std::string id;              ///< random, 32 hex characters
    std::string joinCode;        ///< what joiners type or receive through the lobby
    std::string keyBase64;       ///< 32-byte allocation key (base64url); connection keys derive from it
    std::string hostPlayerId;
    uint32_t hostConnectionId = 0;
    int maxConnections = 0;      ///< clients besides the host
    std::vector<IssuedConnection> issuedConnections;  ///< connection ids handed to joiners, oldest first
    int64_t createdMs = 0;
    bool hostBound = false;      ///< the host has bound at the relay at least once
    /// The relay that holds it: its process's id and the address clients send datagrams to
    std::string relayId;
    std::string relayHost;
    int relayPort = 0;
};

}  // namespace services
