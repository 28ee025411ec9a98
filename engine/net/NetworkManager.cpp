/*
 * Runs one networked session for a World, as host or client. OnNetworkReceive runs queued local
 * requests, then turns transport events into decoded messages that change the objects;
 * OnNetworkSend turns frame time into fixed ticks that send variables, spawns, animator parameters
 * and poses in that order. The host decides which objects exist and relays client changes to the
 * other peers, while a client applies what it is told and sends changes of what it owns. Both
 * directions share objects_, the peers_ table and the dirty list. A transport must be set before
 * starting, and StopLocal brings all this state back to the stopped form.
 */
#include "engine/net/NetworkManager.h"

#include <algorithm>

#include "engine/core/Application.h"
#include "engine/content/Template.h"
#include "engine/core/World.h"
#include "engine/net/HostRequest.h"
#include "engine/net/NetworkedComponent.h"
#include "engine/net/NetworkedObject.h"
#include "engine/net/NetworkedTransform.h"
#include "engine/net/ReplicatedVariable.h"
#include "engine/net/WireReader.h"
#include "engine/net/WireWriter.h"

namespace engine {

namespace {
// Logged both when ApplyRequest rejects a local request and when Refuse drops a remote one, so the
// two cases read the same.
constexpr const char* kOwnershipError = "Only the owner can invoke a ServerRpc that requires ownership!";
// The size is tested after a record has been appended, so a record is not cut in two and a message
// can exceed this by part of its last record.
constexpr size_t kBatchBytes = 16 * 1024;  // a Variables message is split beyond this
constexpr uint64_t kMaxDeltaAge = 8;       // ticks; older acknowledged poses are not used as a base

// Bytes a variable-length integer takes at seven bits per byte, at least one: 0 to 127 need one,
// 128 needs two. SendVariables uses it to compare two encodings without writing them.
size_t VarintSize(uint64_t v) {
    size_t n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}

uint32_t HashName(const std::string& s) { return Protocol::HashName(s.data(), s.size()); }

// Starts a message with its kind byte; callers append the fields through a WireWriter on the same
// vector.
std::vector<uint8_t> Begin(MessageKind kind) { return {static_cast<uint8_t>(kind)}; }
}  // namespace

// Lets the decoder check messages against the objects this peer holds. It sees objects_ alone, so
// a scene object still waiting in pendingScene_ counts as unknown until its spawn is applied.
struct NetworkManager::Objects : SchemaLookup {
    const NetworkManager& m;
    explicit Objects(const NetworkManager& manager) : m(manager) {}
    const ObjectSchema* FindObject(uint64_t id) const override {
        auto it = m.objects_.find(id);
        return it == m.objects_.end() ? nullptr : &it->second->schema();
    }
};

// Creates the manager on first use. The reference is taken before the pointer is moved into the
// World; the object itself stays where it is on the heap.
NetworkManager& NetworkManager::Of(World& world) {
    if (auto* m = world.GetSystem<NetworkManager>()) return *m;
    auto owned = std::make_unique<NetworkManager>(world);
    NetworkManager& ref = *owned;
    world.AddSystem(std::move(owned));
    return ref;
}

// Null without a current World. Otherwise this can create a manager as a side effect, because it
// goes through Of.
NetworkManager* NetworkManager::Current() {
    World* w = World::Current();
    return w ? &Of(*w) : nullptr;
}

NetworkManager::NetworkManager(World& world) : world_(world) {}

NetworkManager::~NetworkManager() {
    // Objects may outlive the manager, so their back pointers are cut first.
    for (auto& [id, obj] : objects_) obj->manager_ = nullptr;
    if (transport_) transport_->Shutdown();
}

void NetworkManager::Log(const std::string& line, bool error) const {
    if (error)
        world_.log().Error(line);
    else
        world_.log().Info(line);
}

void NetworkManager::SetTransport(std::unique_ptr<Transport> transport) {
    // A running session ends through the old transport, which still has to carry the goodbye
    // messages.
    if (role_ != Role::None) Shutdown();
    transport_ = std::move(transport);
}

// ---------------------------------------------------------------- templates

void NetworkManager::RegisterTemplate(const std::string& name, Factory factory) {
    // The key is the hash of the name, the same number that travels in a Spawn message.
    // Registering a name again replaces its factory.
    templates_[HashName(name)] = {name, std::move(factory)};
}

void NetworkManager::RegisterTemplate(const TemplateRef& ref) {
    if (!ref) {
        Log("RegisterTemplate: empty template reference \"" + ref.name + "\"", true);
        return;
    }
    RegisterTemplate(*ref.get(), ref.name.empty() ? ref.get()->name() : ref.name);
}

// The factory keeps the address of the template, not a copy, so the template must live as long as
// its registration. If two templates share a root name, the first one registered keeps that name
// for recognition.
void NetworkManager::RegisterTemplate(const Template& t, const std::string& name) {
    const Template* target = &t;
    RegisterTemplate(name, [target](World& w, Vector3 p, Quaternion r) { return w.Instantiate(*target, p, r); });
    // Copies are named after the template's root object; that is how a copy made by game code is recognised.
    if (!t.nodes().empty()) rootNames_.emplace(t.nodes().front().name, name);
}

bool NetworkManager::HasTemplate(const std::string& name) const { return templates_.count(HashName(name)) != 0; }

const std::string* NetworkManager::TemplateName(uint32_t id) const {
    auto it = templates_.find(id);
    return it == templates_.end() ? nullptr : &it->second.name;
}

// Finds the id under which clients can make this object, or 0 if there is none. An explicit
// templateName wins; without it the scene object's name is used, minus a copy suffix. The name is
// tried as a registered template first and as a template's root object name second.
uint32_t NetworkManager::TemplateIdOf(NetworkedObject& obj) const {
    std::string name = obj.templateName;
    if (name.empty()) {
        name = obj.sceneObject().name;
        // Copies are often named after their template with a suffix.
        for (const char* suffix : {" (Clone)", "(Clone)"}) {
            // The suffix with the leading space has to come first: "Crate (Clone)" becomes
            // "Crate", while the shorter suffix alone would leave "Crate " with a space and a
            // different hash. A name that is nothing but the suffix is kept.
            const std::string s = suffix;
            if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) name.resize(name.size() - s.size());
        }
    }
    uint32_t id = HashName(name);
    if (templates_.count(id)) return id;
    auto root = rootNames_.find(name);
    if (root == rootNames_.end()) return 0;
    id = HashName(root->second);
    return templates_.count(id) ? id : 0;
}

NetworkedObject* NetworkManager::SpawnTemplate(const std::string& name, Vector3 position, Quaternion rotation,
                                               uint64_t owner, bool playerObject, bool destroyWithScene) {
    // Makes a copy through the registered factory and hands it to SpawnObject. A copy without a
    // NetworkedObject is destroyed again, since it could not be replicated.
    if (!IsServer()) {
        Log("Only the host can spawn \"" + name + "\"", true);
        return nullptr;
    }
    auto it = templates_.find(HashName(name));
    if (it == templates_.end()) {
        Log("Cannot spawn \"" + name + "\": it is not a registered network template", true);
        return nullptr;
    }
    SceneObject* made = it->second.factory(world_, position, rotation);
    NetworkedObject* obj = made ? made->GetComponent<NetworkedObject>() : nullptr;
    if (!obj) {
        Log("Cannot spawn \"" + name + "\": the template has no NetworkedObject", true);
        if (made) world_.Destroy(*made);
        return nullptr;
    }
    // SpawnObject looks the template up again through TemplateIdOf, and the scene object may have
    // another name than the registered one.
    if (obj->templateName.empty()) obj->templateName = name;
    if (!SpawnObject(*obj, owner, playerObject, destroyWithScene)) return nullptr;
    return obj;
}

// ---------------------------------------------------------------- starting and stopping

bool NetworkManager::StartTransport(Role role) {
    // Shared first half of StartHost and StartClient. The role changes only after the transport
    // has started, so a failed start leaves the manager stopped and another attempt possible.
    const std::string what = role == Role::Host ? "StartHost" : "StartClient";
    if (role_ != Role::None) {
        Log(what + ": the networking layer is already running", true);
        return false;
    }
    if (!transport_) {
        Log(what + ": no transport is set", true);
        return false;
    }
    const TransportStatus s = role == Role::Host ? transport_->StartHost() : transport_->StartClient();
    if (!s.ok()) {
        Log(what + " failed: " + s.error, true);
        return false;
    }
    // A version set by the game is kept. It matters because HandleHello demands equal versions on
    // both sides.
    if (gameVersion.empty()) gameVersion = Application::version();
    role_ = role;
    localId_ = 0;
    // Ticks double as pose sequence numbers, so they restart together with the session.
    tick_ = 0;
    tickAccumulator_ = 0;
    disconnectReason_.clear();
    return true;
}

bool NetworkManager::StartHost() {
    if (!StartTransport(Role::Host)) return false;
    accepted_ = true;
    // Id 0 belongs to the host itself, so remote clients are numbered from 1.
    nextClientId_ = 1;
    // Scene objects are spawned before the events, so handlers find them in place; the host's own
    // player follows after its connect event.
    SpawnSceneObjects();
    Log("Network host started");
    OnServerStarted.Invoke();
    OnClientStarted.Invoke();
    OnClientConnected.Invoke(0);
    SpawnPlayerFor(0);
    return true;
}

bool NetworkManager::StartClient() {
    if (!StartTransport(Role::Client)) return false;
    // A started client is not yet connected. OnClientStarted waits for ConnectAccept, and
    // startedAt_ is what OnNetworkReceive measures the connect timeout from.
    accepted_ = false;
    startedAt_ = world_.time().realtimeSinceStartup;
    SpawnSceneObjects();
    Log("Network client started, connecting");
    return true;
}

// The host spawns its scene objects at once under owner 0. A client only numbers them and parks
// them in pendingScene_, where ApplySpawn picks them up by id when the host's Spawn arrives.
void NetworkManager::SpawnSceneObjects() {
    // Objects placed in the scene are numbered in scene order, the same on every peer.
    uint64_t id = 1;
    for (SceneObject* root : world_.roots()) {
        for (NetworkedObject* obj : root->GetComponentsInChildren<NetworkedObject>(true)) {
            // Skipped objects use up no number, so peers agree on the ids only if they skip the
            // same ones.
            if (obj->spawned_ || obj->sceneObject().destroyPending()) continue;
            obj->inScene_ = true;
            obj->id_ = id++;
            if (role_ == Role::Host) {
                SpawnObject(*obj, 0, false, true);
            } else {
                obj->manager_ = this;
                obj->Collect();
                pendingScene_[obj->id_] = obj;
            }
        }
    }
    // Template objects continue the numbering: with scene objects 1 to 3, the next one gets 4.
    nextObjectId_ = id;
}

// The host tells accepted clients why it leaves; StopLocal then flushes the transport before
// closing it, so the goodbyes get a chance to go out. A client leaves without a message.
void NetworkManager::Shutdown() {
    if (role_ == Role::None) return;
    if (role_ == Role::Host) {
        for (auto& [conn, peer] : peers_) {
            if (!peer.accepted) continue;
            std::vector<uint8_t> bye = Begin(MessageKind::Goodbye);
            WireWriter(bye).PutString("the host shut down");
            Send(peer, Channel::Reliable, bye);
        }
    }
    StopLocal(false);
}

// Ends the session on this side for every cause: shutdown, timeout, lost connection or the end of
// the World. With unexpected set, only the log line differs; with quiet set, the stop events are
// left out.
void NetworkManager::StopLocal(bool unexpected, bool quiet) {
    // Remembered now, because the fields are reset long before the events at the end need them.
    const bool wasHost = role_ == Role::Host;
    const uint64_t id = localId_;
    const bool wasAccepted = accepted_;
    if (transport_) {
        transport_->Flush();
        transport_->Shutdown();
    }
    // The role is cleared before objects are despawned, so a despawn callback that tries to spawn
    // or despawn over the network is turned down instead of sending.
    role_ = Role::None;
    accepted_ = false;
    // Everything leaves the network; objects made for it go away, scene objects stay.
    std::vector<NetworkedObject*> all;
    // DespawnLocal erases from objects_, so the pointers are copied out before the walk.
    for (auto& [oid, obj] : objects_) all.push_back(obj);
    for (NetworkedObject* obj : all) {
        const bool destroy = !obj->inScene_;
        DespawnLocal(*obj, destroy);
    }
    objects_.clear();
    // Parked scene objects were not spawned, so they get no despawn callback and just lose their
    // link to the manager.
    for (auto& [oid, obj] : pendingScene_) obj->manager_ = nullptr;
    pendingScene_.clear();
    dirty_.clear();
    newObjects_.clear();
    localRequests_.clear();
    playerObjects_.clear();
    peers_.clear();
    localId_ = 0;
    Log(std::string(wasHost ? "Network host stopped" : "Network client stopped") + (unexpected ? " (connection lost)" : ""));
    if (quiet) return;  // the World is going away: nobody is left to tell
    // Events come last, when the role is None and the tables are empty, so a handler sees a
    // finished session.
    if (wasHost) OnServerStopped.Invoke(true);
    // A client that was not accepted had no OnClientConnected, so it gets no matching disconnect
    // event.
    if (!wasHost && wasAccepted) OnClientDisconnected.Invoke(id);
    OnClientStopped.Invoke(wasHost);
}

void NetworkManager::OnDestroyObjects() {
    if (role_ != Role::None) StopLocal(false, true);
    for (auto& [id, obj] : objects_) obj->manager_ = nullptr;
    objects_.clear();
}

// The host lists itself as 0 plus the accepted peers, whereas an accepted client knows only its
// own id. Sorting is needed because peers_ is keyed by connection, not by client id.
std::vector<uint64_t> NetworkManager::ConnectedClientsIds() const {
    std::vector<uint64_t> ids;
    if (role_ == Role::Host) {
        ids.push_back(0);
        for (const auto& [conn, peer] : peers_)
            if (peer.accepted) ids.push_back(peer.clientId);
    } else if (role_ == Role::Client && accepted_) {
        ids.push_back(localId_);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::string NetworkManager::LobbyPlayerIdOf(uint64_t clientId) const {
    // The role test matters because localId_ is 0 while stopped, and asking for client 0 would
    // otherwise return this peer's own id without a session.
    if (clientId == localId_ && role_ != Role::None) return lobbyPlayerId;
    for (const auto& [conn, peer] : peers_)
        if (peer.accepted && peer.clientId == clientId) return peer.lobbyPlayerId;
    return {};
}

// The pointer goes into peers_ and ends with that entry. The host has no entry for itself, so
// callers handle client 0 separately.
NetworkManager::Peer* NetworkManager::PeerOfClient(uint64_t clientId) {
    for (auto& [conn, peer] : peers_)
        if (peer.accepted && peer.clientId == clientId) return &peer;
    return nullptr;
}

void NetworkManager::DisconnectClient(uint64_t clientId, const std::string& reason) {
    if (role_ != Role::Host) {
        Log("DisconnectClient: only the host can disconnect clients", true);
        return;
    }
    Peer* peer = PeerOfClient(clientId);
    if (!peer) {
        Log("DisconnectClient: no connected client " + std::to_string(clientId));
        return;
    }
    // A second call while the connection is closing would send another goodbye.
    if (peer->closing) return;
    std::vector<uint8_t> bye = Begin(MessageKind::Goodbye);
    WireWriter(bye).PutString(Utf8::CutAtBoundary(reason, Protocol::MaxReasonBytes));
    Send(*peer, Channel::Reliable, bye);
    // From here on HandleEvent ignores the peer's data and the tick's send loops pass it over. The
    // entry itself stays until a Disconnected event reaches RemovePeer or the session stops.
    peer->closing = true;
    transport_->Disconnect(peer->connection);
    Log("Disconnecting client " + std::to_string(clientId) + ": " + reason);
}

NetworkedObject* NetworkManager::GetPlayerObject(uint64_t clientId) const {
    auto it = playerObjects_.find(clientId);
    return it == playerObjects_.end() ? nullptr : it->second;
}

NetworkedObject* NetworkManager::FindObject(uint64_t networkId) const {
    auto it = objects_.find(networkId);
    return it == objects_.end() ? nullptr : it->second;
}

std::vector<NetworkedObject*> NetworkManager::SpawnedObjects() const {
    std::vector<NetworkedObject*> out;
    for (const auto& [id, obj] : objects_) out.push_back(obj);
    return out;
}

// A client's peer is the host, so there the id is ignored and the host link's figures are
// returned. An unknown client gives default figures.
NetworkStats NetworkManager::StatsOf(uint64_t clientId) const {
    for (const auto& [conn, peer] : peers_)
        if ((role_ == Role::Client) || (peer.accepted && peer.clientId == clientId)) return peer.stats;
    return {};
}

void NetworkManager::SpawnPlayerFor(uint64_t clientId) {
    // An empty playerTemplate means that players get no automatic object.
    if (playerTemplate.empty()) return;
    Vector3 at = Vector3::zero();
    if (!SpawnTemplate(playerTemplate, at, Quaternion::Identity(), clientId, true, true))
        Log("Could not spawn the player object of client " + std::to_string(clientId), true);
}

// ---------------------------------------------------------------- spawning

bool NetworkManager::SpawnObject(NetworkedObject& obj, uint64_t owner, bool playerObject, bool destroyWithScene) {
    // Registers an object on the host and leaves the sending to the next tick. The role, double
    // spawn, owner and template are checked before the object enters objects_, so a refused spawn
    // runs no callbacks.
    if (role_ != Role::Host) {
        Log("Only the host can spawn networked objects (\"" + obj.sceneObject().name + "\")", true);
        return false;
    }
    if (obj.spawned_) {
        Log("\"" + obj.sceneObject().name + "\" is already spawned", true);
        return false;
    }
    // Owner 0 is the host, which has no peer entry to look for.
    if (owner != 0 && !PeerOfClient(owner)) {
        Log("Cannot give \"" + obj.sceneObject().name + "\" to client " + std::to_string(owner) + ": not connected", true);
        return false;
    }
    // Scene objects already have the id from SpawnSceneObjects and are found by it on the clients.
    // Others need a template id that tells the clients which factory to run, so without one the
    // spawn is refused.
    if (!obj.inScene_) {
        obj.templateId_ = TemplateIdOf(obj);
        if (obj.templateId_ == 0) {
            Log("Cannot spawn \"" + obj.sceneObject().name + "\": its template \"" +
                    (obj.templateName.empty() ? obj.sceneObject().name : obj.templateName) + "\" is not registered",
                true);
            return false;
        }
        obj.id_ = nextObjectId_++;
    }
    obj.manager_ = this;
    obj.owner_ = owner;
    obj.playerObject_ = playerObject;
    obj.sceneBound_ = destroyWithScene;
    obj.Collect();
    obj.spawned_ = true;
    objects_[obj.id_] = &obj;
    if (playerObject) playerObjects_[owner] = &obj;
    // Only a root object is handed over to be kept; a child is left to its parent.
    if (!destroyWithScene && obj.sceneObject().transform().parent() == nullptr) world_.KeepAcrossScenes(obj.sceneObject());
    for (ReplicatedVariable* v : obj.slots_) {  // the spawn carries the current values
        v->dirty = false;
        v->ResetBaseline();
    }
    // A non-empty list makes SendSpawns run on the next tick.
    newObjects_.push_back(obj.id_);
    // Callbacks run last, when the object can already be found by id and its changes can be marked
    // dirty.
    for (NetworkedComponent* c : obj.components_)
        if (c) c->OnNetworkSpawn();
    return true;
}

// Takes an object out of this peer's tables without telling others. DespawnObject, ApplyDespawn,
// StopLocal and ObjectDestroyed all end here. A repeated call does nothing.
void NetworkManager::DespawnLocal(NetworkedObject& obj, bool destroy) {
    if (!obj.spawned_) return;
    obj.despawning_ = true;
    // The components hear of it while the object is still registered and linked to the manager, so
    // they can still use both.
    for (NetworkedComponent* c : obj.components_)
        if (c) c->OnNetworkDespawn();
    obj.despawning_ = false;
    obj.spawned_ = false;
    objects_.erase(obj.id_);
    // Poses acknowledged for this id must not serve as a delta base once the object is gone.
    for (auto& [conn, peer] : peers_) peer.poses.acked.erase(obj.id_);
    std::erase(dirty_, &obj);
    for (auto it = playerObjects_.begin(); it != playerObjects_.end();)
        it = it->second == &obj ? playerObjects_.erase(it) : std::next(it);
    // Unlinked before the scene object is destroyed, so the destruction has no manager to come
    // back to.
    obj.manager_ = nullptr;
    if (destroy) world_.Destroy(obj.sceneObject());
}

// Host side of a despawn: tells the clients first, then removes the object here. The destroy flag
// travels along, so clients either destroy their copy or keep it as a plain object.
void NetworkManager::DespawnObject(NetworkedObject& obj, bool destroy) {
    if (role_ != Role::Host) {
        Log("Only the host can despawn networked objects", true);
        return;
    }
    if (!obj.spawned_) return;
    const uint64_t id = obj.id_;
    std::vector<uint8_t> msg = Begin(MessageKind::Despawn);
    WireWriter w(msg);
    w.PutVarint(id);
    w.PutBool(destroy);
    // A peer that has not been sent the spawn needs no despawn. Forgetting the id keeps the known
    // list in step with what that client holds.
    for (auto& [conn, peer] : peers_)
        if (peer.accepted && PeerKnows(peer, id)) {
            Send(peer, Channel::Reliable, msg);
            std::erase(peer.known, id);
        }
    std::erase(newObjects_, id);
    DespawnLocal(obj, destroy);
}

// Handles a scene object that is destroyed from outside the networking layer. On the host the
// clients must lose their copies too; on a client the change stays local, and false is passed
// because the object is already being destroyed.
void NetworkManager::ObjectDestroyed(NetworkedObject& obj) {
    if (obj.spawned_ && role_ == Role::Host) {
        DespawnObject(obj, true);
    } else if (obj.spawned_) {
        DespawnLocal(obj, false);
    }
    // A scene object can be destroyed before its Spawn has come. Leaving it here would give
    // ApplySpawn a dangling pointer.
    pendingScene_.erase(obj.id_);
    std::erase(dirty_, &obj);
}

void NetworkManager::MarkDirty(NetworkedObject& obj) {
    if (!obj.spawned_) return;  // a change callback may have despawned it meanwhile
    // An object is listed once however many of its variables change, so SendVariables writes one
    // record for it.
    if (std::find(dirty_.begin(), dirty_.end(), &obj) == dirty_.end()) dirty_.push_back(&obj);
}

// The binary search needs the known list sorted by id, which is why SendSpawns inserts at the
// upper bound.
bool NetworkManager::PeerKnows(const Peer& p, uint64_t objectId) const {
    return std::binary_search(p.known.begin(), p.known.end(), objectId);
}

// ---------------------------------------------------------------- requests

void NetworkManager::SendRequest(NetworkedObject& obj, uint32_t componentIndex, uint32_t requestId,
                                 const std::vector<uint8_t>& payload) {
    // On the host the request waits in localRequests_ until the next OnNetworkReceive, so it does
    // not run inside the caller. On a client the single peer is the host, and without a connection
    // the request is dropped.
    if (role_ == Role::Host) {
        localRequests_.push_back({obj.id_, componentIndex, requestId, payload});
        return;
    }
    auto it = peers_.begin();
    if (it == peers_.end()) return;
    std::vector<uint8_t> msg = Begin(MessageKind::Request);
    WireWriter w(msg);
    w.PutVarint(obj.id_);
    w.PutVarint(componentIndex);
    w.PutU32(requestId);
    w.PutVarint(payload.size());
    w.PutBytes(payload);
    Send(it->second, Channel::Reliable, msg);
}

// Runs one request, whether it is local or has arrived. Object and component are looked up anew,
// because a queued request may name an object that has been despawned since.
void NetworkManager::ApplyRequest(uint64_t sender, uint64_t objectId, uint32_t component, uint32_t requestId,
                                  std::span<const uint8_t> payload) {
    NetworkedObject* obj = FindObject(objectId);
    if (!obj || component >= obj->components_.size() || !obj->components_[component]) return;
    NetworkedComponent* c = obj->components_[component];
    for (HostRequestBase* r : c->requests_) {
        if (r->id() != requestId) continue;
        // The decoder tests ownership for remote senders, but the host's own requests do not pass
        // through it, so this test is the one that holds for them.
        if (r->requireOwnership() && obj->owner_ != sender) {
            Log(kOwnershipError, true);
            return;
        }
        WireReader reader(payload);
        // The sender is known only for the length of Dispatch. Afterwards it falls back to 0,
        // which is also the host's id.
        requestSender_ = sender;
        r->Dispatch(reader);
        requestSender_ = 0;
        return;
    }
}

// ---------------------------------------------------------------- receiving

void NetworkManager::OnNetworkReceive() {
    if (role_ == Role::None || !transport_) return;
    // The host's own requests run here, like the ones that arrived.
    auto local = std::move(localRequests_);
    // The list is emptied before the requests run, so one that issues another puts it in the fresh
    // list for the next frame instead of extending this loop.
    localRequests_.clear();
    for (LocalRequest& r : local) ApplyRequest(0, r.objectId, r.component, r.requestId, r.payload);

    // Handling an event can stop the session or change the transport, so the loop tests the role
    // and the transport again before each poll.
    TransportEvent e;
    while (role_ != Role::None && transport_ && transport_->Poll(e)) HandleEvent(e);
    if (role_ == Role::None) return;

    const double now = world_.time().realtimeSinceStartup;
    // The limit covers the whole time from StartClient to ConnectAccept, including a connection
    // that opened but got no answer.
    if (role_ == Role::Client && !accepted_ && now - startedAt_ > connectTimeout) {
        disconnectReason_ = "the host did not answer in time";
        Log("Connection to the host timed out", true);
        StopLocal(true);
        return;
    }
    if (role_ == Role::Host) {
        // Connections that have not been accepted within the same limit are closed, so that silent
        // ones do not stay in peers_.
        std::vector<ConnectionId> late;
        for (auto& [conn, peer] : peers_)
            if (!peer.accepted && !peer.closing && now - peer.connectedAt > connectTimeout) late.push_back(conn);
        for (ConnectionId c : late) {
            peers_[c].closing = true;
            transport_->Disconnect(c);
        }
    }
    // Unscaled time keeps remote objects moving at their true pace when the game's time scale
    // changes.
    const double dt = world_.time().unscaledDeltaTime;
    // Objects owned elsewhere are advanced from the snapshots that ApplyPoses stored; our own are
    // moved by the game.
    for (auto& [id, obj] : objects_)
        if (obj->pose_ && obj->owner_ != localId_) obj->pose_->UpdateRemote(dt);
}

void NetworkManager::HandleEvent(TransportEvent& e) {
    switch (e.type) {
        case TransportEvent::Type::Connected: {
            // The index operator creates the entry. It stays unaccepted until the handshake is
            // done, and the client has to speak first.
            Peer& p = peers_[e.connection];
            p.connection = e.connection;
            p.connectedAt = world_.time().realtimeSinceStartup;
            if (role_ == Role::Client) {
                std::vector<uint8_t> hello = Begin(MessageKind::ConnectRequest);
                WireWriter w(hello);
                w.PutVarint(Protocol::Version);
                // Texts are cut to the protocol's limits, since the decoder refuses longer ones.
                w.PutString(Utf8::CutAtBoundary(gameVersion, Protocol::MaxVersionBytes));
                w.PutString(Utf8::CutAtBoundary(lobbyPlayerId, Protocol::MaxPlayerIdBytes));
                Send(p, Channel::Reliable, hello);
            }
            break;
        }
        case TransportEvent::Type::Disconnected: RemovePeer(e.connection, e.reason); break;
        case TransportEvent::Type::Data: {
            auto it = peers_.find(e.connection);
            // Late data from a closing or unknown connection is dropped before it is counted or
            // decoded.
            if (it == peers_.end() || it->second.closing) break;
            it->second.stats.bytesReceived += e.data.size();
            HandleMessage(it->second, e.channel, e.data);
            break;
        }
    }
}

void NetworkManager::RemovePeer(ConnectionId connection, const std::string& reason) {
    auto it = peers_.find(connection);
    if (role_ == Role::Client) {
        // A reason from an earlier Goodbye or ConnectRefuse says more than the transport's, so it
        // is kept.
        if (disconnectReason_.empty()) disconnectReason_ = reason;
        Log("Disconnected from the host: " + (disconnectReason_.empty() ? std::string("connection closed") : disconnectReason_));
        StopLocal(true);
        return;
    }
    if (it == peers_.end()) return;
    // The peer is moved out and erased before ClientLeft runs, so the despawns and handlers there
    // no longer find it or send to it.
    Peer peer = std::move(it->second);
    peers_.erase(it);
    if (peer.accepted) ClientLeft(peer);
}

// Despawns what the client owned, then reports the departure. Scene objects stay spawned because
// they belong to the scene. The list is gathered first, since DespawnObject erases from objects_.
void NetworkManager::ClientLeft(Peer& peer) {
    Log("Client " + std::to_string(peer.clientId) + " disconnected");
    // Its objects leave with it.
    std::vector<NetworkedObject*> owned;
    for (auto& [id, obj] : objects_)
        if (obj->owner_ == peer.clientId && !obj->inScene_) owned.push_back(obj);
    for (NetworkedObject* obj : owned) DespawnObject(*obj, true);
    OnClientDisconnected.Invoke(peer.clientId);
}

// Counts and logs a dropped message. On the host it also counts towards garbageThreshold: with a
// threshold of 3, the third refused message closes the connection. A client keeps its connection
// to the host whatever it refuses.
void NetworkManager::Refuse(Peer& peer, DecodeError error, const std::vector<uint8_t>& data) {
    peer.stats.messagesDropped++;
    const std::string who = role_ == Role::Host ? "client " + std::to_string(peer.clientId) : "the host";
    if (error == DecodeError::NotOwner && !data.empty() && data[0] == static_cast<uint8_t>(MessageKind::Request)) {
        Log(kOwnershipError, true);
    } else {
        Log("Dropped a message from " + who + ": " + DecodeErrorName(error) + " (kind " +
                std::to_string(data.empty() ? 0 : data[0]) + ", " + std::to_string(data.size()) + " bytes)",
            true);
    }
    if (role_ == Role::Host && ++peer.garbage >= garbageThreshold && !peer.closing) {
        if (peer.accepted) {
            DisconnectClient(peer.clientId, "too many invalid messages");
        } else {
            peer.closing = true;
            transport_->Disconnect(peer.connection);
        }
    }
}

// Takes a message through its checks in order: decoding, channel, finite values, handshake state.
// Only then is it applied, so a refused message changes no object.
void NetworkManager::HandleMessage(Peer& peer, Channel channel, const std::vector<uint8_t>& data) {
    const bool fromHost = role_ == Role::Client;
    Objects lookup(*this);
    DecodedMessage m;
    const DecodeError err = MessageDecoder::Decode(data, lookup, {fromHost, peer.clientId}, m);
    if (err != DecodeError::None) {
        Refuse(peer, err, data);
        return;
    }
    // Only reliable messages may carry state; poses are the only unreliable kind.
    if ((m.kind == MessageKind::Poses) != (channel == Channel::Unreliable)) {
        Refuse(peer, DecodeError::UnknownKind, data);
        return;
    }
    // This has to follow decoding, because it reads values whose wire shape must already have been
    // checked.
    if (!fromHost && !ValuesAreFinite(m)) {
        Refuse(peer, DecodeError::BadValue, data);
        return;
    }
    // Before acceptance only handshake kinds and Goodbye pass, so an unaccepted connection cannot
    // touch objects.
    const bool ready = fromHost ? accepted_ : peer.accepted;
    if (!ready && m.kind != MessageKind::ConnectRequest && m.kind != MessageKind::ConnectAccept &&
        m.kind != MessageKind::ConnectRefuse && m.kind != MessageKind::Goodbye) {
        Refuse(peer, DecodeError::UnknownKind, data);
        return;
    }
    switch (m.kind) {
        case MessageKind::ConnectRequest: HandleHello(peer, m); break;
        case MessageKind::ConnectAccept:
            if (accepted_) break;
            accepted_ = true;
            // Marks the host's entry as accepted, without which the client's send loops would skip
            // it.
            peer.accepted = true;
            localId_ = m.clientId;
            // The client takes over the host's tick rate, because ApplyPoses turns sequence
            // numbers into times by dividing by it.
            if (static_cast<int>(m.tickRate) != tickRate) tickRate = static_cast<int>(m.tickRate);
            Log("Connected to the host as client " + std::to_string(localId_));
            OnClientStarted.Invoke();
            OnClientConnected.Invoke(localId_);
            break;
        case MessageKind::ConnectRefuse:
        case MessageKind::Goodbye:
            // This only records the reason. The session ends when the Disconnected event reaches
            // RemovePeer, which then keeps this text.
            disconnectReason_ = m.reason;
            if (m.kind == MessageKind::ConnectRefuse) Log("The host refused the connection: " + m.reason, true);
            break;
        case MessageKind::Spawn: ApplySpawn(m); break;
        case MessageKind::Despawn: ApplyDespawn(m.objectId, m.destroy); break;
        case MessageKind::Variables: ApplyVariables(m); break;
        // The sender comes from the connection's entry, not from the message, so a client cannot
        // name another one.
        case MessageKind::Request: ApplyRequest(peer.clientId, m.objectId, m.componentIndex, m.requestId, m.payload); break;
        case MessageKind::Poses: ApplyPoses(peer, m); break;
        case MessageKind::Animator: ApplyAnimator(m); break;
    }
}

// Looks into Variables and Request messages and passes the other kinds. Targets that are not found
// are skipped here, as they are when the message is applied.
bool NetworkManager::ValuesAreFinite(const DecodedMessage& m) const {
    // NaN or infinity from a client would spread into the host's simulation (a launch velocity, a spawn
    // position): the whole message is refused before any of it is applied.
    if (m.kind == MessageKind::Variables) {
        for (const VariableChange& c : m.changes) {
            NetworkedObject* obj = FindObject(c.objectId);
            ReplicatedVariable* v = obj && c.slot < obj->slots_.size() ? obj->slots_[c.slot] : nullptr;
            // A separate reader is used, so the later apply step still reads the value from its
            // start.
            WireReader r(c.value);
            if (v && !v->ChangeIsFinite(r)) return false;
        }
    } else if (m.kind == MessageKind::Request) {
        NetworkedObject* obj = FindObject(m.objectId);
        NetworkedComponent* c = obj && m.componentIndex < obj->components_.size() ? obj->components_[m.componentIndex] : nullptr;
        if (c)
            for (HostRequestBase* r : c->requests_)
                if (r->id() == m.requestId) {
                    WireReader args(m.payload);
                    if (!r->ArgsAreFinite(args)) return false;
                }
    }
    return true;
}

void NetworkManager::HandleHello(Peer& peer, const DecodedMessage& m) {
    // A repeated request from an accepted client is ignored, so it cannot get a second id or
    // player.
    if (role_ != Role::Host || peer.accepted) return;
    std::string refusal;
    // Both versions must match exactly. The protocol version is tested first and decides the
    // reason when both differ.
    if (m.protocolVersion != Protocol::Version) {
        refusal = "protocol version " + std::to_string(m.protocolVersion) + " is not the host's " + std::to_string(Protocol::Version);
    } else if (m.gameVersion != gameVersion) {
        refusal = "game version " + m.gameVersion + " is not the host's " + gameVersion;
    }
    if (!refusal.empty()) {
        std::vector<uint8_t> no = Begin(MessageKind::ConnectRefuse);
        WireWriter(no).PutString(refusal);
        Send(peer, Channel::Reliable, no);
        // Marked as closing, so anything the refused client still sends is ignored.
        peer.closing = true;
        transport_->Disconnect(peer.connection);
        Log("Refused a connection: " + refusal);
        return;
    }
    Accept(peer, m);
}

void NetworkManager::Accept(Peer& peer, const DecodedMessage& m) {
    peer.accepted = true;
    // Ids count upwards and are not given out again within a session, so an old id cannot come to
    // mean a new client.
    peer.clientId = nextClientId_++;
    peer.lobbyPlayerId = m.playerId;
    std::vector<uint8_t> yes = Begin(MessageKind::ConnectAccept);
    WireWriter w(yes);
    w.PutVarint(peer.clientId);
    w.PutVarint(static_cast<uint64_t>(tickRate));
    // The acceptance is sent before any spawn, since the client refuses object messages until it
    // has it.
    Send(peer, Channel::Reliable, yes);
    // The newcomer knows no objects yet. The flag makes the next tick send it the existing ones
    // even if nothing new was spawned.
    spawnsPending_ = true;
    Log("Client " + std::to_string(peer.clientId) + " connected" +
        (peer.lobbyPlayerId.empty() ? std::string() : " (player " + peer.lobbyPlayerId + ")"));
    // The id is copied because a handler may stop the session, which destroys the peer entry
    // behind the reference.
    const uint64_t id = peer.clientId;
    OnClientConnected.Invoke(id);
    SpawnPlayerFor(id);
}

// Makes the host's object exist here: finds the parked scene object or builds a copy from the
// template, checks the sent state against it, fills in the variables, then registers it and runs
// the callbacks.
void NetworkManager::ApplySpawn(const DecodedMessage& m) {
    // An object already present is left as it is.
    if (objects_.count(m.objectId)) return;
    const Vector3 position(m.position[0], m.position[1], m.position[2]);
    const Quaternion rotation(m.rotation[0], m.rotation[1], m.rotation[2], m.rotation[3]);
    NetworkedObject* obj = nullptr;
    bool made = false;
    if (m.flags & Protocol::SpawnInScene) {
        auto it = pendingScene_.find(m.objectId);
        if (it == pendingScene_.end()) {
            Log("The host spawned scene object " + std::to_string(m.objectId) + ", which this scene does not have", true);
            return;
        }
        obj = it->second;
    } else {
        auto t = templates_.find(m.templateId);
        if (t == templates_.end()) {
            Log("The host spawned an object of template " + std::to_string(m.templateId) + ", which is not registered here", true);
            return;
        }
        SceneObject* so = t->second.factory(world_, position, rotation);
        obj = so ? so->GetComponent<NetworkedObject>() : nullptr;
        if (!obj) {
            Log("Template \"" + t->second.name + "\" made no NetworkedObject", true);
            if (so) world_.Destroy(*so);
            return;
        }
        made = true;
        obj->templateName = t->second.name;
        obj->templateId_ = m.templateId;
    }
    obj->manager_ = this;
    // Collect has to come before the check, which compares the message with the schema of this
    // very object.
    obj->Collect();
    const DecodeError e = MessageDecoder::CheckSpawnState(m, obj->schema_);
    if (e != DecodeError::None) {
        Log(std::string("Spawn of object ") + std::to_string(m.objectId) + " does not match its template here: " + DecodeErrorName(e), true);
        // Nothing has been read into the object yet. A copy made for this message is removed,
        // while a scene object remains parked.
        if (made) world_.Destroy(obj->sceneObject());
        return;
    }
    // The slot number runs on across components: with slot counts 2 and 3, the first component
    // fills slots 0 and 1 and the second fills 2 to 4.
    size_t slot = 0;
    for (size_t c = 0; c < obj->components_.size(); ++c) {
        WireReader r(m.componentStates[c]);
        // A slot whose variable is gone still has bytes in the message. Its value shape reads past
        // them, so the next variable starts at the right place.
        for (uint32_t i = 0; i < obj->schema_.components[c].slotCount; ++i, ++slot)
            if (obj->slots_[slot]) obj->slots_[slot]->ReadSilently(r);
            else obj->schema_.values[slot](r);
    }
    pendingScene_.erase(m.objectId);
    obj->id_ = m.objectId;
    obj->owner_ = m.ownerId;
    obj->playerObject_ = (m.flags & Protocol::SpawnPlayerObject) != 0;
    obj->sceneBound_ = (m.flags & Protocol::SpawnSceneBound) != 0;
    obj->inScene_ = (m.flags & Protocol::SpawnInScene) != 0;
    // The decoder judges ownership by the schema's copy of the owner, so the two must agree.
    obj->schema_.owner = m.ownerId;
    obj->spawned_ = true;
    objects_[obj->id_] = obj;
    if (obj->playerObject_) playerObjects_[obj->owner_] = obj;
    if (!obj->sceneBound_ && obj->sceneObject().transform().parent() == nullptr) world_.KeepAcrossScenes(obj->sceneObject());
    // A template copy was built at this place already, but a scene object may have moved on the
    // host since the scene was loaded.
    obj->sceneObject().transform().SetPositionAndRotation(position, rotation);
    if (obj->pose_) obj->pose_->ResetRemote();
    for (NetworkedComponent* c : obj->components_)
        if (c) c->OnNetworkSpawn();
}

void NetworkManager::ApplyDespawn(uint64_t objectId, bool destroy) {
    NetworkedObject* obj = FindObject(objectId);
    if (!obj) return;
    DespawnLocal(*obj, destroy);
}

void NetworkManager::ApplyVariables(const DecodedMessage& m) {
    for (const VariableChange& c : m.changes) {
        NetworkedObject* obj = FindObject(c.objectId);
        // Looked up again for each change, because a callback of an earlier one may have despawned
        // the object.
        if (!obj || c.slot >= obj->slots_.size() || !obj->slots_[c.slot]) continue;
        if (obj->owner_ == localId_ && role_ == Role::Client) continue;  // our own values are ours
        ReplicatedVariable* v = obj->slots_[c.slot];
        WireReader r(c.value);
        v->ReadChange(r);
        if (role_ == Role::Host) {  // pass it on to the other clients
            // SendVariables leaves out the owner, so the change does not go back to the client
            // that sent it.
            v->dirty = true;
            MarkDirty(*obj);
        }
    }
}

void NetworkManager::ApplyAnimator(const DecodedMessage& m) {
    NetworkedObject* obj = FindObject(m.objectId);
    if (!obj || m.componentIndex >= obj->components_.size() || !obj->components_[m.componentIndex]) return;
    NetworkedComponent* c = obj->components_[m.componentIndex];
    for (const ParameterChange& p : m.parameters) c->ApplyCustomParameter(p.index, p.f, p.i, p.b);
    // Makes the next SendCustom pass the parameters on even where the host is not their writer.
    if (role_ == Role::Host) c->customRelay_ = true;
}

// Handles the two halves of a Poses message: the acknowledgement of what we sent, then the
// sender's own poses. The acknowledgement is used even if the poses turn out to be stale.
void NetworkManager::ApplyPoses(Peer& from, const DecodedMessage& m) {
    // Acknowledgement: poses the peer has, usable as bases for deltas.
    PoseHistory& h = from.poses;
    if (m.ack > h.ackedSequence) {
        h.ackedSequence = m.ack;
        // The history is a ring indexed by sequence. In a ring of 32, sequence 40 would reuse the
        // slot of 8, so the stored number must match before its poses count as received.
        const auto& sent = h.sent[m.ack % h.sent.size()];
        if (sent.first == m.ack)
            for (const auto& [obj, pose] : sent.second) {
                auto& a = h.acked[obj];
                // Keeps the newest acknowledged pose per object as the base for later deltas.
                if (a.first < m.ack) a = {m.ack, pose};
            }
    }
    // Unreliable messages can arrive late or twice; an older pose must not replace a newer one.
    if (m.sequence <= from.receivedSequence) return;  // stale
    from.receivedSequence = m.sequence;
    from.ackPending = true;
    // The sender's clock in seconds: sequence 90 at 30 ticks per second is 3.0. The lower bound of
    // 1 prevents a division by zero.
    const double time = static_cast<double>(m.sequence) / std::max(1, tickRate);
    for (const PoseEntry& e : m.poses) {
        NetworkedObject* obj = FindObject(e.objectId);
        if (!obj || !obj->pose_ || obj->owner_ == localId_) continue;
        QuantPose pose;
        pose.rot = e.rotation;
        if (e.flags & Protocol::PoseDelta) {
            // The base is named by its age: sequence 100 with age 3 means the pose received with
            // 97. If that pose is no longer held, the delta has no meaning and the entry is
            // skipped.
            const QuantPose* base = obj->pose_->Recall(m.sequence - e.baseAge);
            if (!base) continue;
            bool inRange = true;
            for (int i = 0; i < 3; ++i) {
                // The sum needs its own range check, since a valid base at the limit plus a
                // difference of 1 already lies outside.
                pose.p[i] = base->p[i] + e.position[i];
                inRange = inRange && pose.p[i] <= Protocol::MaxQuantised && pose.p[i] >= -Protocol::MaxQuantised;
            }
            if (!inRange) continue;
        } else {
            for (int i = 0; i < 3; ++i) pose.p[i] = e.position[i];
        }
        // Stored under the message's sequence, so a later delta can refer to it.
        obj->pose_->Remember(m.sequence, pose);
        obj->pose_->AddSnapshot(time, pose);
    }
}

// ---------------------------------------------------------------- sending

void NetworkManager::Send(Peer& peer, Channel channel, const std::vector<uint8_t>& bytes) {
    if (!transport_) return;
    // Only bytes the transport took are counted.
    if (transport_->Send(peer.connection, channel, bytes)) {
        (channel == Channel::Reliable ? peer.stats.bytesSentReliable : peer.stats.bytesSentUnreliable) += bytes.size();
    }
}

void NetworkManager::OnNetworkSend(float) {
    if (role_ == Role::None || !transport_) return;
    // Frames and ticks are decoupled by an accumulator: at 30 ticks per second a 50 ms frame runs
    // one tick and carries about 16.7 ms over to the next.
    const double step = 1.0 / std::max(1, tickRate);
    tickAccumulator_ += world_.time().unscaledDeltaTime;
    int ticks = 0;
    while (tickAccumulator_ >= step && role_ != Role::None) {
        tickAccumulator_ -= step;
        // At most three ticks run per frame. After half a second at 30 ticks per second, 15 are
        // due; three run and the rest are dropped with the accumulated time.
        if (++ticks > 3) {  // after a long frame, do not try to catch up every missed tick
            tickAccumulator_ = 0;
            break;
        }
        RunTick();
    }
    // Flushed even without a tick, because replies and despawns are sent outside ticks too. The
    // transport is tested again as a tick handler may have replaced it.
    if (transport_) transport_->Flush();
}

void NetworkManager::RunTick() {
    // Counting before use makes the first pose sequence 1.
    ++tick_;
    OnTick.Invoke(tick_);
    // A tick handler may have shut the session down.
    if (role_ == Role::None || !IsListening()) return;
    // Variables go before spawns. A peer that does not know an object yet is skipped here and then
    // gets its current values with the spawn. In the other order it would also get a change record
    // written against an older value.
    SendVariables();
    if (role_ == Role::Host) SendSpawns();
    SendCustom();
    SendPoses();
}

void NetworkManager::SendVariables() {
    // One record per dirty object: id, count, then (gap to the previous slot, value) in slot order.
    std::map<ConnectionId, std::pair<uint64_t, std::vector<uint8_t>>> batches;
    // Sends one peer's collected records behind their count and empties the batch, so the same
    // batch can be filled again.
    auto flush = [&](ConnectionId conn, std::pair<uint64_t, std::vector<uint8_t>>& b) {
        if (b.first == 0) return;
        std::vector<uint8_t> msg = Begin(MessageKind::Variables);
        WireWriter w(msg);
        w.PutVarint(b.first);
        w.PutBytes(b.second);
        Send(peers_[conn], Channel::Reliable, msg);
        b = {};
    };
    // The list is taken over first, so objects marked from now on wait for the next tick.
    auto dirty = std::move(dirty_);
    dirty_.clear();
    std::vector<uint8_t> record;
    for (NetworkedObject* obj : dirty) {
        if (!obj->spawned_) continue;
        record.clear();
        WireWriter w(record);
        w.PutVarint(obj->id_);
        // The changed slots as a bit mask or as a count and gaps, whichever is shorter.
        uint64_t count = 0, mask = 0, gapBytes = 0, next = 0;
        for (uint64_t s = 0; s < obj->slots_.size(); ++s) {
            ReplicatedVariable* v = obj->slots_[s];
            if (!v || !v->dirty) continue;
            if (!v->ValueIsFinite()) {
                // Peers would refuse it; it stays local and the next finite value goes out as usual.
                v->dirty = false;
                if (!v->warnedNotFinite)
                    Log("Replicated variable \"" + v->name() + "\" of " + v->component().TypeName() +
                            " holds NaN or infinity; it is not sent",
                        true);
                v->warnedNotFinite = true;
                continue;
            }
            ++count;
            // The mask is later shifted left by one to make room for a flag bit, which leaves 63
            // usable slots.
            if (s < 63) mask |= uint64_t(1) << s;
            // A gap counts the unchanged slots since the last changed one: changes in slots 0 and
            // 3 have gaps 0 and 2.
            gapBytes += VarintSize(s - next);
            next = s + 1;
        }
        if (count == 0) continue;
        // The low bit of the header tells the forms apart: odd is a mask, even is a count. Slots 0
        // and 3 give mask 9, header 19, one byte in total, against three for count and gaps. Slot
        // 20 alone needs four bytes as a mask but two as count and gap.
        const bool useMask = obj->slots_.size() <= 63 && VarintSize(mask * 2 + 1) < VarintSize(count * 2) + gapBytes;
        w.PutVarint(useMask ? mask * 2 + 1 : count * 2);
        next = 0;
        // Visits the same slots as the first pass, which cleared the flag of the values it
        // rejected, so count and mask match what is written.
        for (uint64_t s = 0; s < obj->slots_.size(); ++s) {
            ReplicatedVariable* v = obj->slots_[s];
            if (!v || !v->dirty) continue;
            if (!useMask) w.PutVarint(s - next);
            v->WriteChange(w);
            v->dirty = false;
            next = s + 1;
        }
        for (auto& [conn, peer] : peers_) {
            if (!peer.accepted || peer.closing) continue;
            // The host leaves out the owner, whose value it is, and peers that have not been sent
            // the spawn. A client sends its record to the host without this test.
            if (role_ == Role::Host && (peer.clientId == obj->owner_ || !PeerKnows(peer, obj->id_))) continue;
            auto& b = batches[conn];
            b.first++;
            b.second.insert(b.second.end(), record.begin(), record.end());
            if (b.second.size() > kBatchBytes) flush(conn, b);
        }
    }
    for (auto& [conn, b] : batches) flush(conn, b);
}

void NetworkManager::WriteSpawn(NetworkedObject& obj, std::vector<uint8_t>& out) const {
    out = Begin(MessageKind::Spawn);
    WireWriter w(out);
    w.PutVarint(obj.id_);
    // A scene object has no template to name, so a fixed marker takes its place and the receiver
    // finds the object by id.
    w.PutU32(obj.inScene_ ? Protocol::SceneTemplate : obj.templateId_);
    w.PutU32(obj.schema_.layoutHash);
    w.PutVarint(obj.owner_);
    w.PutU8(static_cast<uint8_t>((obj.playerObject_ ? Protocol::SpawnPlayerObject : 0) |
                                 (obj.sceneBound_ ? Protocol::SpawnSceneBound : 0) | (obj.inScene_ ? Protocol::SpawnInScene : 0)));
    const Vector3 p = obj.sceneObject().transform().position();
    const Quaternion r = obj.sceneObject().transform().rotation();
    for (float f : {p.x, p.y, p.z, r.x, r.y, r.z, r.w}) w.PutFloat(f);
    w.PutVarint(obj.components_.size());
    std::vector<uint8_t> state;
    // Slots run on across components, as in ApplySpawn. A removed variable still writes its stored
    // bytes, because the receiver expects a value for every slot in the schema.
    size_t slot = 0;
    for (size_t c = 0; c < obj.components_.size(); ++c) {
        state.clear();
        WireWriter s(state);
        for (uint32_t i = 0; i < obj.schema_.components[c].slotCount; ++i, ++slot)
            if (obj.slots_[slot])
                obj.slots_[slot]->WriteValue(s);
            else if (slot < obj.removedValues_.size())
                s.PutBytes(obj.removedValues_[slot]);
        // The length in front lets the decoder hand out each component's bytes as a separate span.
        w.PutVarint(state.size());
        w.PutBytes(state);
    }
}

// Brings peers up to date with objects_ by comparing it with their known list. One loop thus
// serves both a new object for old clients and the whole set for a new client.
void NetworkManager::SendSpawns() {
    if (!spawnsPending_ && newObjects_.empty()) return;
    newObjects_.clear();
    spawnsPending_ = false;
    std::vector<uint8_t> msg;
    for (auto& [conn, peer] : peers_) {
        if (!peer.accepted || peer.closing) continue;
        for (auto& [id, obj] : objects_) {
            if (PeerKnows(peer, id)) continue;
            WriteSpawn(*obj, msg);
            Send(peer, Channel::Reliable, msg);
            // Recorded at once and in sorted position; PeerKnows relies on that order, and later
            // messages of this tick already count the peer as knowing the object.
            peer.known.insert(std::upper_bound(peer.known.begin(), peer.known.end(), id), id);
            // Current custom state (animator parameters) follows the spawn.
            for (NetworkedComponent* c : obj->components_) {
                if (!c || c->customParameterTypes().empty()) continue;
                if (std::vector<uint8_t> anim = CustomMessage(id, *c, true); !anim.empty())
                    Send(peer, Channel::Reliable, anim);
            }
        }
    }
}

std::vector<uint8_t> NetworkManager::CustomMessage(uint64_t objectId, NetworkedComponent& c, bool everything) {
    std::vector<uint8_t> body;
    WireWriter bw(body);
    // The body is written first because the number of parameters, which precedes it in the
    // message, is known only afterwards. With nothing to send the result is an empty vector, which
    // callers test for.
    const uint32_t n = c.WriteCustomChanges(bw, everything);
    if (n == 0) return {};
    std::vector<uint8_t> msg = Begin(MessageKind::Animator);
    WireWriter w(msg);
    w.PutVarint(objectId);
    w.PutVarint(c.index_);
    w.PutVarint(n);
    w.PutBytes(body);
    return msg;
}

void NetworkManager::SendCustom() {
    for (auto& [id, obj] : objects_) {
        for (NetworkedComponent* c : obj->components_) {
            if (!c || c->customParameterTypes().empty()) continue;
            // The writer is the owner or the host, depending on the component. The host also sends
            // as a relay after ApplyAnimator has taken in a client's parameters.
            const bool writer = c->customOwnerWrites() ? obj->owner_ == localId_ : role_ == Role::Host;
            const bool relay = c->customRelay_ && role_ == Role::Host;
            if (!writer && !relay) continue;
            c->customRelay_ = false;
            const std::vector<uint8_t> anim = CustomMessage(id, *c, false);
            if (anim.empty()) continue;
            for (auto& [conn, peer] : peers_) {
                if (!peer.accepted || peer.closing) continue;
                // Parameters written by the owner are not sent back to it.
                if (role_ == Role::Host && (!PeerKnows(peer, id) || (c->customOwnerWrites() && peer.clientId == obj->owner_)))
                    continue;
                Send(peer, Channel::Reliable, anim);
            }
        }
    }
}

// Builds a separate message per peer, because the delta base is the pose that this very peer has
// acknowledged. A client sends the poses of its own objects; the host sends what others need,
// including poses relayed from clients.
void NetworkManager::SendPoses() {
    const uint64_t seq = tick_;
    std::vector<uint8_t> entries;
    std::vector<std::pair<uint64_t, QuantPose>> sentPoses;
    for (auto& [conn, peer] : peers_) {
        if (!peer.accepted || peer.closing) continue;
        entries.clear();
        sentPoses.clear();
        WireWriter w(entries);
        uint64_t count = 0;
        for (auto& [id, obj] : objects_) {
            if (!obj->pose_) continue;
            QuantPose pose;
            if (role_ == Role::Client) {
                if (obj->owner_ != localId_) continue;
                pose = obj->pose_->CurrentPose();
            } else {
                if (obj->owner_ == peer.clientId || !PeerKnows(peer, id)) continue;
                // For a client's object the host passes on the latest pose it received and sends
                // nothing until there is one.
                if (obj->owner_ == 0) pose = obj->pose_->CurrentPose();
                else if (obj->pose_->hasLatest()) pose = obj->pose_->latest();
                else continue;
            }
            auto acked = peer.poses.acked.find(id);
            // At tick 100 a pose acknowledged from tick 92 is still a base, one from 91 is not. A
            // resting object is therefore skipped for a while and then sent again in absolute
            // form.
            const bool haveBase = acked != peer.poses.acked.end() && seq - acked->second.first <= kMaxDeltaAge;
            if (haveBase && acked->second.second == pose) continue;  // the peer has it already
            w.PutVarint(id);
            if (haveBase) {
                w.PutVarint(seq - acked->second.first);  // base age
                // Differences from the base are small numbers and take fewer bytes: 1004 against a
                // base of 1000 travels as 4. Bases stem from earlier ticks, so their age is at
                // least 1 and 0 is free to mean absolute.
                for (int i = 0; i < 3; ++i) w.PutSigned(pose.p[i] - acked->second.second.p[i]);
            } else {
                w.PutVarint(0);  // absolute
                for (int i = 0; i < 3; ++i) w.PutSigned(pose.p[i]);
            }
            w.PutU32(pose.rot);
            sentPoses.push_back({id, pose});
            ++count;
        }
        // A message without poses still goes out when an acknowledgement is due, or the other side
        // would get no new bases.
        if (count == 0 && !peer.ackPending) continue;
        std::vector<uint8_t> msg = Begin(MessageKind::Poses);
        WireWriter m(msg);
        m.PutVarint(seq);
        m.PutVarint(peer.receivedSequence);
        m.PutVarint(count);
        m.PutBytes(entries);
        Send(peer, Channel::Unreliable, msg);
        peer.ackPending = false;
        // Kept until the peer acknowledges this sequence; ApplyPoses then turns these poses into
        // bases.
        peer.poses.sent[seq % peer.poses.sent.size()] = {seq, sentPoses};
    }
}

}  // namespace engine
