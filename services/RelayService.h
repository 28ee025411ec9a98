#pragma once
#include <functional>
#include <string>

#include "services/ApiError.h"
#include "services/LobbyRecord.h"
#include "services/RateLimiter.h"
#include "services/Storage.h"

namespace services {

/// Where clients reach the relay and how large allocations may be.
struct RelaySettings {
    std::string publicHost = "127.0.0.1";  ///< address handed to clients
    int publicPort = 7351;
    std::string relayId;                   ///< this process's relay, named in the allocations it holds
    int maxConnectionsLimit = 100;
    int64_t bindTimeoutMs = 60'000;       ///< an allocation whose host never binds is released after this
    int64_t issuedTtlMs = 60'000;         ///< a joiner's connection id not bound within this expires
    /// Joins per player (burst, then per second) and per allocation; live connection ids of an allocation are
    /// capped at twice its capacity (joiners retry), and a join beyond that is refused, never evicting anyone
    double joinBurstPerPlayer = 10, joinsPerSecondPerPlayer = 1;
    double joinBurstPerAllocation = 40, joinsPerSecondPerAllocation = 4;
};

/// What a host or a joiner needs to reach the relay.
struct RelayGrant {
    AllocationRecord allocation;
    uint32_t connectionId = 0;  ///< this player's connection
    std::string connectionKey;  ///< base64url key for the bind MAC and the DTLS pre-shared key
};

// Allocations on the HTTP side: create, join code, join. The UDP relay reads the same records from the storage.
class RelayService {
public:
    RelayService(Storage& storage, RelaySettings settings, std::function<int64_t()> nowMs);

    Result<RelayGrant> CreateAllocation(const std::string& playerId, int maxConnections);
    Result<std::string> JoinCode(const std::string& playerId, const std::string& allocationId);
    Result<RelayGrant> Join(const std::string& playerId, const std::string& joinCode);
    /// Releases allocations whose host never bound within bindTimeoutMs, and those of relays that stopped running;
    /// returns how many
    size_t Sweep();
    const RelaySettings& settings() const { return settings_; }

private:
    Storage& storage_;
    RelaySettings settings_;
    std::function<int64_t()> nowMs_;
    RateLimiter playerJoins_, allocationJoins_;
};

}  // namespace services
