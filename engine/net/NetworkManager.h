#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/WorldSystem.h"
#include "engine/net/Connections.h"
#include "engine/net/NetEvent.h"
#include "engine/net/NetContext.h"
#include "engine/net/TemplateRegistry.h"
#include "engine/net/Transport.h"

namespace engine {

class HostRequestBase;
class NetworkedComponent;
class NetworkedObject;
class PoseReplication;
class Replication;
class ReplicatedVariable;
class RequestDispatch;
class SceneObject;
class Spawning;
class Template;
class World;
struct TemplateRef;

// The networking layer of one World: host-client, owner-authoritative.
// The host is the server and its own client 0; clients get ids 1, 2, … when the host accepts them.
// Each frame it receives at the start and, after OnAfterAnimation, runs its network ticks (30 Hz by
// default): changed replicated variables go out batched per object, poses quantised and delta coded,
// requests as they were made. The host checks everything a client sends (see WIRE.md) and disconnects
// a client whose refused messages reach garbageThreshold.
// The work is done by its pieces, each owning its state: Connections (handshake, client ids, refusals),
// Spawning (objects, owners, copies), Replication (variables and custom state), PoseReplication (poses),
// RequestDispatch (host requests) and TemplateRegistry; the manager wires them to the transport and the frame.
class NetworkManager : public WorldSystem {
public:
    /// The World's networking layer, created on first use.
    static NetworkManager& Of(World& world);
    /// The networking layer of the World running now (nullptr when no World runs).
    static NetworkManager* Current();

    explicit NetworkManager(World& world);
    ~NetworkManager() override;

    // Settings (before starting).
    int tickRate = 30;                 ///< network ticks per second
    std::string gameVersion;           ///< compared with the host's at connection ("" = the application version)
    std::string lobbyPlayerId;         ///< sent to the host at connection, so it can kick us from the lobby room
    int garbageThreshold = 25;         ///< refused messages after which the host disconnects a client
    double connectTimeout = 20;        ///< client: seconds to wait for the host to accept
    int capacity = 32;                 ///< host: players the room holds, the host included; more are refused
    double handshakeTimeout = 10;      ///< host: seconds a connection may take to be accepted
    int maxPendingHandshakes = 16;     ///< host: connections in their handshake at once; more are refused
    int maxPendingPerAddress = 4;      ///< host: of those, from one remote address
    double requestsPerSecond = 10;     ///< host: requests of one kind a client may send per second (sustained)
    double requestBurst = 20;          ///< host: and at once; beyond the budget a request is refused and counted
    std::string playerTemplate;        ///< spawned for every client (and the host) that connects; "" = none

    /// The transport to use (kept until replaced). Default: none, StartHost/StartClient fail.
    void SetTransport(std::unique_ptr<Transport> transport);
    Transport* transport() const { return ctx_.transport.get(); }

    /// Starts as host (server + client 0). False (and logged) when the transport cannot listen.
    bool StartHost();
    /// Starts as client; true when the connection attempt began (the outcome comes as events).
    bool StartClient();
    /// Stops, despawning every networked object (destroying the spawned ones); events follow.
    void Shutdown();

    bool IsHost() const { return ctx_.host(); }
    bool IsServer() const { return ctx_.host(); }
    bool IsClient() const { return ctx_.role != NetRole::None; }
    /// Running as host, or as a client connected and accepted.
    bool IsListening() const { return ctx_.listening(); }
    bool IsConnectedClient() const { return ctx_.client() && ctx_.accepted; }
    uint64_t LocalClientId() const { return ctx_.localId; }
    /// Host: the connected clients, the host's own 0 first.
    std::vector<uint64_t> ConnectedClientsIds() const;
    /// Host: the lobby player id a client gave at connection ("" when unknown).
    std::string LobbyPlayerIdOf(uint64_t clientId) const;
    /// Host: closes a client's connection (its objects are despawned); reason reaches the client.
    void DisconnectClient(uint64_t clientId, const std::string& reason = "disconnected by the host");
    /// Client: why the host refused or ended the connection ("" when it did not say).
    const std::string& DisconnectReason() const { return disconnectReason_; }
    /// The current network tick (counts from 1 after starting).
    uint64_t tick() const { return ctx_.tick; }
    /// The sender of the host request running now (host side).
    uint64_t RequestSender() const;
    /// Called by a host request's handler that will not do what was asked: logs why and counts the
    /// refusal against the sender like an invalid message (the host's own requests are only logged).
    void RefuseRequest(const std::string& why);
    /// The player object of a client (nullptr when it has none).
    NetworkedObject* GetPlayerObject(uint64_t clientId) const;
    NetworkedObject* FindObject(uint64_t networkId) const;
    std::vector<NetworkedObject*> SpawnedObjects() const;
    /// Host: counters of a client's connection (client: of the connection to the host, id 0).
    NetworkStats StatsOf(uint64_t clientId) const;

    // Events.
    NetEvent<> OnServerStarted;                ///< host started
    NetEvent<bool> OnServerStopped;            ///< host stopped (argument: it was a host)
    NetEvent<> OnClientStarted;                ///< the local client started (host at once, client when accepted)
    NetEvent<bool> OnClientStopped;            ///< the local client stopped (argument: it was a host)
    NetEvent<uint64_t> OnClientConnected;      ///< a client was accepted (on the host: each one; on a client: itself)
    NetEvent<uint64_t> OnClientDisconnected;   ///< a client left (on the host: each one; on a client: itself)
    NetEvent<uint64_t> OnTick;                 ///< every network tick, before anything is sent (argument: tick)

    // Spawnable templates: the host names the template, each client builds its own copy.
    using Factory = TemplateRegistry::Factory;
    /// Registers a template under a name with a way to build it.
    void RegisterTemplate(const std::string& name, Factory factory);
    /// Registers a content template (built with World::Instantiate).
    void RegisterTemplate(const TemplateRef& ref);
    void RegisterTemplate(const Template& t, const std::string& name);
    bool HasTemplate(const std::string& name) const;
    /// Builds a registered template and spawns it (host only); nullptr when unknown or not hosting.
    NetworkedObject* SpawnTemplate(const std::string& name, Vector3 position, Quaternion rotation, uint64_t owner = 0,
                                   bool playerObject = false, bool destroyWithScene = true);

    // WorldSystem
    int order() const override { return 0; }
    void OnNetworkReceive() override;
    void OnNetworkSend(float dt) override;
    void OnDestroyObjects() override;

    World& world() const { return ctx_.world; }

private:
    // Used by NetworkedObject, ReplicatedVariable and HostRequestBase.
    friend class NetworkedObject;
    friend class ReplicatedVariable;
    friend class HostRequestBase;
    bool SpawnObject(NetworkedObject& obj, uint64_t owner, bool playerObject, bool destroyWithScene);
    void DespawnObject(NetworkedObject& obj, bool destroy);
    void ObjectDestroyed(NetworkedObject& obj);
    void MarkDirty(NetworkedObject& obj);
    void SendRequest(NetworkedObject& obj, uint32_t componentIndex, uint32_t requestId, const std::vector<uint8_t>& payload);

    bool StartTransport(NetRole role);  // the checks and resets StartHost and StartClient share
    void HandleEvent(TransportEvent& e);
    void HandleMessage(NetPeer& peer, Channel channel, const std::vector<uint8_t>& data);
    void ConnectionClosed(ConnectionId connection, const std::string& reason);
    void StopLocal(bool unexpected, bool quiet = false);
    void RunTick();
    void SyncSettings();

    NetContext ctx_;
    Connections connections_;
    TemplateRegistry templates_;
    std::unique_ptr<Spawning> spawning_;
    std::unique_ptr<Replication> replication_;
    std::unique_ptr<PoseReplication> poses_;
    std::unique_ptr<RequestDispatch> requests_;
    double tickAccumulator_ = 0;
    double startedAt_ = 0;
    std::string disconnectReason_;
};

}  // namespace engine
