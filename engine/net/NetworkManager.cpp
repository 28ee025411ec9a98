/*
 * Runs the networking layer of one World by passing work to five pieces (connections, spawning,
 * replication, poses and requests) that share one NetContext. OnNetworkReceive drains the
 * transport: each data event is decoded whole, checked against channel, finiteness and acceptance,
 * and then handed to the piece that applies it. OnNetworkSend turns frame time into fixed ticks,
 * and RunTick lets those pieces send their state. A start sets the role after the transport is up,
 * and StopLocal is the common way back to role None, in which receiving and sending do nothing.
 * Event handlers may stop the layer in the middle of a call, so the role is tested again after
 * steps that can run them.
 */
#include "engine/net/NetworkManager.h"

#include <algorithm>

#include "engine/content/Template.h"
#include "engine/core/Application.h"
#include "engine/core/World.h"
#include "engine/net/NetworkedObject.h"
#include "engine/net/PoseReplication.h"
#include "engine/net/Replication.h"
#include "engine/net/RequestDispatch.h"
#include "engine/net/Spawning.h"

namespace engine {

void NetContext::Log(const std::string& line, bool error) const {
    if (error)
        world.log().Error(line);
    else
        world.log().Info(line);
}

// The same clock that startedAt_ and the handshake deadlines are read from, so these times can be
// compared with each other.
double NetContext::Now() const { return world.time().realtimeSinceStartup; }

NetworkManager& NetworkManager::Of(World& world) {
    if (auto* m = world.GetSystem<NetworkManager>()) return *m;
    auto owned = std::make_unique<NetworkManager>(world);
    // The reference is taken before the move because owned is empty afterwards; the manager itself
    // stays at the same address.
    NetworkManager& ref = *owned;
    world.AddSystem(std::move(owned));
    return ref;
}

// Null only when there is no current World. Otherwise this goes through Of, so merely asking adds
// a manager to a World that had none.
NetworkManager* NetworkManager::Current() {
    World* w = World::Current();
    return w ? &Of(*w) : nullptr;
}

NetworkManager::NetworkManager(World& world) : ctx_(world), connections_(ctx_) {
    ctx_.manager = this;
    // Spawning is built first because the three pieces below keep working with it, and
    // ctx_.manager is already set when their constructors run.
    spawning_ = std::make_unique<Spawning>(ctx_, connections_, templates_);
    replication_ = std::make_unique<Replication>(ctx_, connections_, *spawning_);
    poses_ = std::make_unique<PoseReplication>(ctx_, connections_, *spawning_);
    requests_ = std::make_unique<RequestDispatch>(ctx_, connections_, *spawning_);
    // An object leaving the network is forgotten by the pieces that keep per-object state.
    spawning_->onLeave = [this](NetworkedObject& obj) {
        // Poses are forgotten by network id, so onLeave has to be called while the object still
        // carries its id.
        poses_->Forget(obj.NetworkObjectId());
        replication_->Forget(obj);
    };
}

NetworkManager::~NetworkManager() {
    // Detach may already have run in OnDestroyObjects, so it must bear a second call. This path
    // raises no events and sends no goodbye.
    spawning_->Detach();
    if (ctx_.transport) ctx_.transport->Shutdown();
}

void NetworkManager::SetTransport(std::unique_ptr<Transport> transport) {
    // Stops on the old transport, so that the goodbye still goes out through it. The layer is not
    // restarted on the new one; the caller has to start it again.
    if (ctx_.role != NetRole::None) Shutdown();
    ctx_.transport = std::move(transport);
}

// ---------------------------------------------------------------- templates and objects

void NetworkManager::RegisterTemplate(const std::string& name, Factory factory) { templates_.Register(name, std::move(factory)); }

void NetworkManager::RegisterTemplate(const TemplateRef& ref) {
    if (!ref) {
        ctx_.Log("RegisterTemplate: empty template reference \"" + ref.name + "\"", true);
        return;
    }
    // The reference's own name wins, and the template's name is the fallback when that is empty.
    RegisterTemplate(*ref.get(), ref.name.empty() ? ref.get()->name() : ref.name);
}

void NetworkManager::RegisterTemplate(const Template& t, const std::string& name) { templates_.Register(t, name); }

bool NetworkManager::HasTemplate(const std::string& name) const { return templates_.Has(name); }

NetworkedObject* NetworkManager::SpawnTemplate(const std::string& name, Vector3 position, Quaternion rotation, uint64_t owner,
                                               bool playerObject, bool destroyWithScene) {
    return spawning_->SpawnTemplate(name, position, rotation, owner, playerObject, destroyWithScene);
}

bool NetworkManager::SpawnObject(NetworkedObject& obj, uint64_t owner, bool playerObject, bool destroyWithScene) {
    return spawning_->Spawn(obj, owner, playerObject, destroyWithScene);
}

void NetworkManager::DespawnObject(NetworkedObject& obj, bool destroy) { spawning_->Despawn(obj, destroy); }

void NetworkManager::ObjectDestroyed(NetworkedObject& obj) { spawning_->Destroyed(obj); }

void NetworkManager::MarkDirty(NetworkedObject& obj) { replication_->MarkDirty(obj); }

void NetworkManager::SendRequest(NetworkedObject& obj, uint32_t componentIndex, uint32_t requestId,
                                 const std::vector<uint8_t>& payload) {
    requests_->Send(obj, componentIndex, requestId, payload);
}

uint64_t NetworkManager::RequestSender() const { return requests_->sender(); }

void NetworkManager::RefuseRequest(const std::string& why) { requests_->Refuse(why); }

NetworkedObject* NetworkManager::GetPlayerObject(uint64_t clientId) const { return spawning_->PlayerObject(clientId); }

NetworkedObject* NetworkManager::FindObject(uint64_t networkId) const { return spawning_->Find(networkId); }

std::vector<NetworkedObject*> NetworkManager::SpawnedObjects() const {
    // The result is a snapshot, so a caller may spawn or despawn while walking it, but a pointer
    // in it does not outlive its object.
    std::vector<NetworkedObject*> out;
    for (const auto& [id, obj] : spawning_->objects()) out.push_back(obj);
    return out;
}

// ---------------------------------------------------------------- starting and stopping

bool NetworkManager::StartTransport(NetRole role) {
    const std::string what = role == NetRole::Host ? "StartHost" : "StartClient";
    if (ctx_.role != NetRole::None) {
        ctx_.Log(what + ": the networking layer is already running", true);
        return false;
    }
    if (!ctx_.transport) {
        ctx_.Log(what + ": no transport is set", true);
        return false;
    }
    const TransportStatus s = role == NetRole::Host ? ctx_.transport->StartHost() : ctx_.transport->StartClient();
    if (!s.ok()) {
        ctx_.Log(what + " failed: " + s.error, true);
        return false;
    }
    if (gameVersion.empty()) gameVersion = Application::version();
    // Set only after the transport has started, so a failed start leaves the role at None and can
    // be tried again.
    ctx_.role = role;
    ctx_.localId = 0;
    ctx_.tick = 0;
    SyncSettings();
    // Time left over from an earlier session would otherwise bring the first tick forward.
    tickAccumulator_ = 0;
    disconnectReason_.clear();
    return true;
}

bool NetworkManager::StartHost() {
    if (!StartTransport(NetRole::Host)) return false;
    ctx_.accepted = true;
    connections_.ResetIds();
    spawning_->SpawnSceneObjects();
    ctx_.Log("Network host started");
    // The host is also client 0, so it raises the client events as well. Their handlers run before
    // the host's player object is spawned.
    OnServerStarted.Invoke();
    OnClientStarted.Invoke();
    OnClientConnected.Invoke(0);
    spawning_->SpawnPlayerFor(0, playerTemplate);
    return true;
}

bool NetworkManager::StartClient() {
    if (!StartTransport(NetRole::Client)) return false;
    // Until ConnectAccept arrives, listening() is false and ticks send nothing. OnClientStarted is
    // raised at that point too, not here.
    ctx_.accepted = false;
    startedAt_ = ctx_.world.time().realtimeSinceStartup;
    spawning_->SpawnSceneObjects();
    ctx_.Log("Network client started, connecting");
    return true;
}

void NetworkManager::SyncSettings() {
    ctx_.tickRate = tickRate;
    // The values are matched to the fields of NetLimits by position, so reordering that struct
    // means reordering this list; several neighbours share a type and the compiler would not
    // notice a swap.
    ctx_.limits = {garbageThreshold,      capacity,          handshakeTimeout, maxPendingHandshakes,
                   maxPendingPerAddress, requestsPerSecond, requestBurst};
}

void NetworkManager::Shutdown() {
    if (ctx_.role == NetRole::None) return;
    // Must come before StopLocal, which shuts the transport down and clears the connections.
    if (ctx_.host()) connections_.SayGoodbye("the host shut down");
    StopLocal(false);
}

void NetworkManager::StopLocal(bool unexpected, bool quiet) {
    // Role, id and acceptance are saved because the lines below reset them and the closing events
    // still need them.
    const bool wasHost = ctx_.host();
    const uint64_t id = ctx_.localId;
    const bool wasAccepted = ctx_.accepted;
    if (ctx_.transport) {
        ctx_.transport->Flush();
        ctx_.transport->Shutdown();
    }
    // The role is cleared before the pieces are, so code that runs during the cleanup already
    // finds the layer stopped, and the receive and tick loops end.
    ctx_.role = NetRole::None;
    ctx_.accepted = false;
    spawning_->Clear();
    replication_->Clear();
    poses_->Clear();
    requests_->Clear();
    connections_.Clear();
    ctx_.localId = 0;
    ctx_.Log(std::string(wasHost ? "Network host stopped" : "Network client stopped") + (unexpected ? " (connection lost)" : ""));
    if (quiet) return;  // the World is going away: nobody is left to tell
    if (wasHost) OnServerStopped.Invoke(true);
    // A client that was never accepted did not get OnClientConnected, so it gets only
    // OnClientStopped.
    if (!wasHost && wasAccepted) OnClientDisconnected.Invoke(id);
    OnClientStopped.Invoke(wasHost);
}

void NetworkManager::OnDestroyObjects() {
    if (ctx_.role != NetRole::None) StopLocal(false, true);
    spawning_->Detach();
}

// ---------------------------------------------------------------- connections

std::vector<uint64_t> NetworkManager::ConnectedClientsIds() const {
    std::vector<uint64_t> ids;
    if (ctx_.host()) {
        ids = connections_.ClientIds();
        ids.push_back(0);
    } else if (ctx_.client() && ctx_.accepted) {
        ids.push_back(ctx_.localId);
    }
    // Puts the host first: clients 2 and 1 plus the host's 0 come out as 0, 1, 2. A client lists
    // just itself.
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::string NetworkManager::LobbyPlayerIdOf(uint64_t clientId) const {
    // The role test matters because localId is 0 while stopped; without it, id 0 would name the
    // local player when nothing is running.
    if (clientId == ctx_.localId && ctx_.role != NetRole::None) return lobbyPlayerId;
    const NetPeer* peer = connections_.OfClient(clientId);
    return peer ? peer->lobbyPlayerId : std::string();
}

NetworkStats NetworkManager::StatsOf(uint64_t clientId) const {
    // On a client the first peer is the answer whatever id is asked, as its connection leads to
    // the host. The host matches accepted peers, and no match gives default statistics.
    for (const auto& [conn, peer] : connections_.peers())
        if (ctx_.client() || (peer.accepted && peer.clientId == clientId)) return peer.stats;
    return {};
}

void NetworkManager::DisconnectClient(uint64_t clientId, const std::string& reason) {
    if (!ctx_.host()) {
        ctx_.Log("DisconnectClient: only the host can disconnect clients", true);
        return;
    }
    NetPeer* peer = connections_.OfClient(clientId);
    if (!peer) {
        ctx_.Log("DisconnectClient: no connected client " + std::to_string(clientId));
        return;
    }
    connections_.Close(*peer, reason);
}

void NetworkManager::ConnectionClosed(ConnectionId connection, const std::string& reason) {
    if (ctx_.client()) {
        // A reason already received in a ConnectRefuse or Goodbye message is kept in preference to
        // the transport's.
        if (disconnectReason_.empty()) disconnectReason_ = reason;
        ctx_.Log("Disconnected from the host: " + (disconnectReason_.empty() ? std::string("connection closed") : disconnectReason_));
        StopLocal(true);
        return;
    }
    NetPeer peer = connections_.Remove(connection);
    // Remove hands back a peer with another connection id when it did not know this one; there is
    // nothing to undo then.
    if (peer.connection != connection) return;
    spawning_->ForgetPeer(connection);
    poses_->ForgetPeer(connection);
    // A peer still in its handshake was not announced through OnClientConnected, so its loss is
    // not announced either.
    if (!peer.accepted) return;
    requests_->ForgetClient(peer.clientId);
    ctx_.Log("Client " + std::to_string(peer.clientId) + " disconnected");
    spawning_->DespawnOwnedBy(peer.clientId);  // its objects leave with it
    OnClientDisconnected.Invoke(peer.clientId);
}

// ---------------------------------------------------------------- receiving

void NetworkManager::OnNetworkReceive() {
    if (ctx_.role == NetRole::None || !ctx_.transport) return;
    // Refreshed before messages are handled, so changed limits already apply to those of this
    // frame.
    SyncSettings();
    // The host's own requests run here, like the ones that arrived.
    requests_->RunLocal();

    // The loop tests role and transport on each pass because an event, or a handler it calls, can
    // stop the layer or replace the transport.
    TransportEvent e;
    while (ctx_.role != NetRole::None && ctx_.transport && ctx_.transport->Poll(e)) HandleEvent(e);
    if (ctx_.role == NetRole::None) return;

    const double now = ctx_.world.time().realtimeSinceStartup;
    if (ctx_.client() && !ctx_.accepted && now - startedAt_ > connectTimeout) {
        disconnectReason_ = "the host did not answer in time";
        ctx_.Log("Connection to the host timed out", true);
        StopLocal(true);
        return;
    }
    if (ctx_.host()) connections_.DropLate(now);
    poses_->UpdateRemotes(ctx_.world.time().unscaledDeltaTime);
}

void NetworkManager::HandleEvent(TransportEvent& e) {
    switch (e.type) {
        case TransportEvent::Type::Connected:
            connections_.Opened(e.connection, e.remote, gameVersion, lobbyPlayerId);
            break;
        case TransportEvent::Type::Disconnected: ConnectionClosed(e.connection, e.reason); break;
        case TransportEvent::Type::Data: {
            NetPeer* peer = connections_.Find(e.connection);
            if (!peer || peer->closing) break;
            // Counted before decoding, so refused messages are included.
            peer->stats.bytesReceived += e.data.size();
            HandleMessage(*peer, e.channel, e.data);
            break;
        }
    }
}

void NetworkManager::HandleMessage(NetPeer& peer, Channel channel, const std::vector<uint8_t>& data) {
    const bool fromHost = ctx_.client();
    DecodedMessage m;
    // The spawned objects serve as the schema lookup. The decoded message holds spans, not copies,
    // so data must stay alive until the dispatch below is done.
    const DecodeError err = MessageDecoder::Decode(data, *spawning_, {fromHost, peer.clientId}, m);
    if (err != DecodeError::None) {
        // A malformed ConnectRequest (a game version too long or not UTF-8) is answered at once.
        if (!fromHost && !peer.accepted && !data.empty() && data[0] == static_cast<uint8_t>(MessageKind::ConnectRequest)) {
            connections_.RefuseHandshake(peer, std::string("the connection request is malformed: ") + DecodeErrorName(err));
            return;
        }
        connections_.Refuse(peer, err, data);
        return;
    }
    // Only reliable messages may carry state; poses are the only unreliable kind.
    if ((m.kind == MessageKind::Poses) != (channel == Channel::Unreliable)) {
        // The two sides differ for a Spawn sent unreliably (false, true) and for Poses sent
        // reliably (true, false); both are refused. Unreliable Poses give true on both sides and
        // pass.
        connections_.Refuse(peer, DecodeError::UnknownKind, data);
        return;
    }
    // NaN or infinity from a client would spread into the host's simulation (a launch velocity, a spawn
    // position): the whole message is refused before any of it is applied.
    if (!fromHost && ((m.kind == MessageKind::Variables && !replication_->ChangesAreFinite(m)) ||
                      (m.kind == MessageKind::Request && !requests_->ArgsAreFinite(m)))) {
        connections_.Refuse(peer, DecodeError::BadValue, data);
        return;
    }
    const bool ready = fromHost ? ctx_.accepted : peer.accepted;
    // Unreliable poses overtake the reliable acceptance on a lossy or jittery link: dropped, not held against
    // the sender (25 such strikes would otherwise end a join that is going well).
    if (!ready && m.kind == MessageKind::Poses) return;
    // Only the four kinds that open or end a connection pass before acceptance; a Request from a
    // peer in its handshake stops here, before it touches budgets or objects.
    if (!ready && m.kind != MessageKind::ConnectRequest && m.kind != MessageKind::ConnectAccept &&
        m.kind != MessageKind::ConnectRefuse && m.kind != MessageKind::Goodbye) {
        connections_.Refuse(peer, DecodeError::UnknownKind, data);
        return;
    }
    switch (m.kind) {
        case MessageKind::ConnectRequest:
            if (connections_.HandleHello(peer, m, gameVersion)) {
                // Copied so that nothing reads peer after the handlers have run, since one of them
                // may disconnect it.
                const uint64_t id = peer.clientId;
                spawning_->ClientAccepted();
                OnClientConnected.Invoke(id);
                spawning_->SpawnPlayerFor(id, playerTemplate);
            }
            break;
        case MessageKind::ConnectAccept:
            // A repeated accept is ignored; it would otherwise replace the local id and raise the
            // connection events twice.
            if (ctx_.accepted) break;
            ctx_.accepted = true;
            peer.accepted = true;
            ctx_.localId = m.clientId;
            // The public tickRate is set too, because SyncSettings and OnNetworkSend copy it into
            // the context. With 30 here and 60 from the host, setting the context alone would fall
            // back to 30 on the next copy.
            tickRate = ctx_.tickRate = static_cast<int>(m.tickRate);
            ctx_.Log("Connected to the host as client " + std::to_string(ctx_.localId));
            OnClientStarted.Invoke();
            OnClientConnected.Invoke(ctx_.localId);
            break;
        case MessageKind::ConnectRefuse:
        case MessageKind::Goodbye:
            // Only the reason is stored. The stop itself follows when the transport reports the
            // disconnect and ConnectionClosed picks this reason up.
            disconnectReason_ = m.reason;
            if (m.kind == MessageKind::ConnectRefuse) ctx_.Log("The host refused the connection: " + m.reason, true);
            break;
        case MessageKind::Spawn: spawning_->ApplySpawn(m); break;
        case MessageKind::Despawn: spawning_->ApplyDespawn(m.objectId, m.destroy); break;
        case MessageKind::Variables: replication_->ApplyVariables(m); break;
        case MessageKind::Request:
            // The budget is asked for by client and request id, without the object, so one kind of
            // request sent to several objects draws on the same allowance.
            if (!requests_->TakeBudget(peer.clientId, m.requestId, ctx_.Now())) {
                connections_.Refuse(peer, DecodeError::OverBudget, data);
                break;
            }
            requests_->Apply(peer.clientId, m.objectId, m.componentIndex, m.requestId, m.payload);
            break;
        case MessageKind::Poses:
            peer.stats.unknownPoseEntries += m.skippedPoses;
            // A late pose may follow its object's despawn, but never name an id the host has not given out.
            if (!fromHost && m.skippedPoses && !spawning_->Issued(m.highestSkippedId)) {
                connections_.Refuse(peer, DecodeError::UnknownObject, data);
                break;
            }
            poses_->Apply(peer, m);
            break;
        case MessageKind::Animator: replication_->ApplyAnimator(m); break;
    }
}

// ---------------------------------------------------------------- the tick

void NetworkManager::OnNetworkSend(float) {
    if (ctx_.role == NetRole::None || !ctx_.transport) return;
    ctx_.tickRate = tickRate;
    const double step = ctx_.tickSeconds();
    // Unscaled time keeps the tick rate steady when game time is slowed or paused. At 30 ticks per
    // second a step is about 0.033 s: a 0.05 s frame runs one tick and leaves 0.017, and a
    // following 0.06 s frame makes 0.077, which runs two and leaves 0.01.
    tickAccumulator_ += ctx_.world.time().unscaledDeltaTime;
    int ticks = 0;
    while (tickAccumulator_ >= step && ctx_.role != NetRole::None) {
        tickAccumulator_ -= step;
        // A 0.5 s frame at 30 ticks per second owes 15 ticks; three run, and the fourth pass
        // throws the rest of the time away.
        if (++ticks > 3) {  // after a long frame, do not try to catch up every missed tick
            tickAccumulator_ = 0;
            break;
        }
        RunTick();
    }
    // Runs each frame, even when no tick was due, and asks listening() again because a tick
    // handler may have stopped the layer.
    if (ctx_.listening()) poses_->SendRelayedNow();
    // Also outside the ticks, so replies queued while receiving need not wait for one. The
    // transport is tested again because a handler may have replaced it with none.
    if (ctx_.transport) ctx_.transport->Flush();
}

void NetworkManager::RunTick() {
    ++ctx_.tick;
    // Handlers run before anything is sent, so values they change can still leave in this tick.
    OnTick.Invoke(ctx_.tick);
    // A client waiting for acceptance counts ticks and raises OnTick but sends nothing. The test
    // comes after the event because a handler may shut the layer down.
    if (!ctx_.listening()) return;
    replication_->SendVariables();
    if (ctx_.host()) spawning_->SendSpawns();
    replication_->SendCustom();
    poses_->Send();
}

}  // namespace engine
