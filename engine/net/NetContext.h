#pragma once
// What every piece of a World's networking layer shares: the World, the transport and the local role.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/net/Protocol.h"
#include "engine/net/Transport.h"

namespace engine {

class NetworkManager;
class World;

enum class NetRole : uint8_t { None, Host, Client };

/// What the host allows each client; copied from NetworkManager's settings every frame.
struct NetLimits {
    int garbageThreshold = 25;        ///< refused messages after which a client is disconnected
    int capacity = 32;                ///< players the room holds, the host included
    double handshakeTimeout = 10;     ///< seconds a connection may take to be accepted
    int maxPendingHandshakes = 16;    ///< connections in their handshake at once
    int maxPendingPerAddress = 4;     ///< of those, from one remote address
    double requestsPerSecond = 10;    ///< host requests of one kind a client may send per second, sustained
    double requestBurst = 20;         ///< and at once
};

struct NetContext {
    explicit NetContext(World& w) : world(w) {}

    World& world;
    NetworkManager* manager = nullptr;  ///< the layer the objects belong to
    std::unique_ptr<Transport> transport;
    NetRole role = NetRole::None;
    bool accepted = false;  ///< host: always; client: once the host accepted us
    uint64_t localId = 0;   ///< our client id (the host is 0)
    int tickRate = 30;
    uint64_t tick = 0;
    NetLimits limits;

    bool host() const { return role == NetRole::Host; }
    bool client() const { return role == NetRole::Client; }
    bool listening() const { return role == NetRole::Host || (role == NetRole::Client && accepted); }
    double tickSeconds() const { return 1.0 / (tickRate > 0 ? tickRate : 1); }
    void Log(const std::string& line, bool error = false) const;
    /// Seconds since start-up (the clock of timeouts and budgets).
    double Now() const;

    /// Logged when a host request that needs ownership comes from another client.
    static constexpr const char* kOwnershipError = "Only the owner can invoke a ServerRpc that requires ownership!";

    /// A message that starts with its kind byte.
    static std::vector<uint8_t> Begin(MessageKind kind) { return {static_cast<uint8_t>(kind)}; }
};

}  // namespace engine
