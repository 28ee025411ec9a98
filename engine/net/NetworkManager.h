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
#include "engine/net/MessageDecoder.h"
#include "engine/net/NetEvent.h"
#include "engine/net/PoseCodec.h"
#include "engine/net/Transport.h"

namespace engine {

class NetworkedComponent;
class NetworkedObject;
class SceneObject;
class Template;
class World;
struct TemplateRef;

/// Counters of one connection, for tests and the log.
struct NetworkStats {
    uint64_t messagesDropped = 0;   ///< refused by validation
    uint64_t bytesSentReliable = 0, bytesSentUnreliable = 0;
    uint64_t bytesReceived = 0;
};

// The networking layer of one World: host-client, owner-authoritative.
// The host is the server and its own client 0; clients get ids 1, 2, … when the host accepts them.
// Each frame it receives at the start and, after OnAfterAnimation, runs its network ticks (30 Hz by
// default): changed replicated variables go out batched per object, poses quantised and delta coded,
// requests as they were made. The host checks everything a client sends (see WIRE.md) and disconnects
// a client whose refused messages reach garbageThreshold.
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
    double connectTimeout = 10;        ///< seconds a client may take to complete the handshake
    std::string playerTemplate;        ///< spawned for every client (and the host) that connects; "" = none

    /// The transport to use (kept until replaced). Default: none, StartHost/StartClient fail.
    void SetTransport(std::unique_ptr<Transport> transport);
    Transport* transport() const { return transport_.get(); }

    /// Starts as host (server + client 0). False (and logged) when the transport cannot listen.
    bool StartHost();
    /// Starts as client; true when the connection attempt began (the outcome comes as events).
    bool StartClient();
    /// Stops, despawning every networked object (destroying the spawned ones); events follow.
    void Shutdown();

    bool IsHost() const { return role_ == Role::Host; }
    bool IsServer() const { return role_ == Role::Host; }
    bool IsClient() const { return role_ != Role::None; }
    /// Running as host, or as a client connected and accepted.
    bool IsListening() const { return role_ == Role::Host || (role_ == Role::Client && accepted_); }
    bool IsConnectedClient() const { return role_ == Role::Client && accepted_; }
    uint64_t LocalClientId() const { return localId_; }
    /// Host: the connected clients, the host's own 0 first.
    std::vector<uint64_t> ConnectedClientsIds() const;
    /// Host: the lobby player id a client gave at connection ("" when unknown).
    std::string LobbyPlayerIdOf(uint64_t clientId) const;
    /// Host: closes a client's connection (its objects are despawned); reason reaches the client.
    void DisconnectClient(uint64_t clientId, const std::string& reason = "disconnected by the host");
    /// Client: why the host refused or ended the connection ("" when it did not say).
    const std::string& DisconnectReason() const { return disconnectReason_; }
    /// The current network tick (counts from 1 after starting).
    uint64_t tick() const { return tick_; }
    /// The sender of the host request running now (host side).
    uint64_t RequestSender() const { return requestSender_; }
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
    using Factory = std::function<SceneObject*(World&, Vector3, Quaternion)>;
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

    // Used by NetworkedObject, Replicated and HostRequest.
    bool SpawnObject(NetworkedObject& obj, uint64_t owner, bool playerObject, bool destroyWithScene);
    void DespawnObject(NetworkedObject& obj, bool destroy);
    void ObjectDestroyed(NetworkedObject& obj);
    void MarkDirty(NetworkedObject& obj);
    void SendRequest(NetworkedObject& obj, uint32_t componentIndex, uint32_t requestId, const std::vector<uint8_t>& payload);
    World& world() const { return world_; }

private:
    enum class Role { None, Host, Client };
    struct PoseHistory {  // what one connection was sent and has acknowledged
        std::array<std::pair<uint64_t, std::vector<std::pair<uint64_t, QuantPose>>>, 64> sent{};
        std::unordered_map<uint64_t, std::pair<uint64_t, QuantPose>> acked;  // object → (sequence, pose)
        uint64_t ackedSequence = 0;
    };
    struct Peer {
        ConnectionId connection = 0;
        uint64_t clientId = 0;
        bool accepted = false;
        std::string lobbyPlayerId;
        double connectedAt = 0;
        int garbage = 0;
        bool closing = false;
        uint64_t receivedSequence = 0;  // newest Poses sequence from this peer
        bool ackPending = false;
        PoseHistory poses;
        NetworkStats stats;
        std::vector<uint64_t> known;  // objects it has been sent a spawn of (sorted)
    };
    struct Objects;  // SchemaLookup over the spawned objects

    bool StartTransport(Role role);  // the checks and resets StartHost and StartClient share
    void HandleEvent(TransportEvent& e);
    void HandleMessage(Peer& peer, Channel channel, const std::vector<uint8_t>& data);
    void Refuse(Peer& peer, DecodeError error, const std::vector<uint8_t>& data);
    void HandleHello(Peer& peer, const DecodedMessage& m);
    bool ValuesAreFinite(const DecodedMessage& m) const;
    void Accept(Peer& peer, const DecodedMessage& m);
    void ApplyVariables(const DecodedMessage& m);
    void ApplyRequest(uint64_t sender, uint64_t objectId, uint32_t component, uint32_t requestId,
                      std::span<const uint8_t> payload);
    void ApplyPoses(Peer& from, const DecodedMessage& m);
    void ApplyAnimator(const DecodedMessage& m);
    void ApplySpawn(const DecodedMessage& m);
    void ApplyDespawn(uint64_t objectId, bool destroy);
    void DespawnLocal(NetworkedObject& obj, bool destroy);
    void RunTick();
    void SendVariables();
    void SendSpawns();
    void SendPoses();
    void SendCustom();
    // An Animator message with the component's custom changes (all of its state with `everything`); empty when none
    static std::vector<uint8_t> CustomMessage(uint64_t objectId, NetworkedComponent& c, bool everything);
    void Send(Peer& peer, Channel channel, const std::vector<uint8_t>& bytes);
    void WriteSpawn(NetworkedObject& obj, std::vector<uint8_t>& out) const;
    bool PeerKnows(const Peer& p, uint64_t objectId) const;
    void SpawnSceneObjects();
    void RemovePeer(ConnectionId connection, const std::string& reason);
    void ClientLeft(Peer& peer);
    void StopLocal(bool unexpected, bool quiet = false);
    Peer* PeerOfClient(uint64_t clientId);
    void SpawnPlayerFor(uint64_t clientId);
    void Log(const std::string& line, bool error = false) const;
    uint32_t TemplateIdOf(NetworkedObject& obj) const;
    const std::string* TemplateName(uint32_t id) const;

    World& world_;
    std::unique_ptr<Transport> transport_;
    Role role_ = Role::None;
    bool accepted_ = false;
    uint64_t localId_ = 0;
    uint64_t nextClientId_ = 1;
    uint64_t nextObjectId_ = 1;
    uint64_t tick_ = 0;
    double tickAccumulator_ = 0;
    double startedAt_ = 0;
    uint64_t requestSender_ = 0;
    std::string disconnectReason_;
    std::map<ConnectionId, Peer> peers_;
    std::map<uint64_t, NetworkedObject*> objects_;
    std::map<uint64_t, NetworkedObject*> pendingScene_;  // client: scene objects waiting for the host's spawn
    bool spawnsPending_ = false;                         // a client was accepted since the last tick
    std::vector<NetworkedObject*> dirty_;
    std::vector<uint64_t> newObjects_;
    struct LocalRequest { uint64_t objectId; uint32_t component; uint32_t requestId; std::vector<uint8_t> payload; };
    std::vector<LocalRequest> localRequests_;
    std::unordered_map<uint64_t, NetworkedObject*> playerObjects_;
    struct TemplateEntry { std::string name; Factory factory; };
    std::unordered_map<uint32_t, TemplateEntry> templates_;
    std::unordered_map<std::string, std::string> rootNames_;  // root object name → template name
};

}  // namespace engine
