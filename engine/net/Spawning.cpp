/*
 * Keeps the table of networked objects and brings clients in line with the host's. On the host,
 * Spawn enters an object in objects_, and SendSpawns later writes it to each accepted connection
 * whose known_ list lacks its id. On a client, ApplySpawn builds a copy from a template or takes
 * the matching scene object out of pendingScene_, where SpawnSceneObjects put it. Despawn tells
 * the connections that know the object, and then DespawnLocal, which clients reach through
 * ApplyDespawn, takes it out of the local tables.
 */
#include "engine/net/Spawning.h"

#include <algorithm>

#include "engine/core/World.h"
#include "engine/net/Connections.h"
#include "engine/net/NetworkedComponent.h"
#include "engine/net/NetworkedObject.h"
#include "engine/net/NetworkedTransform.h"
#include "engine/net/Replication.h"
#include "engine/net/ReplicatedVariable.h"
#include "engine/net/TemplateRegistry.h"
#include "engine/net/WireReader.h"
#include "engine/net/WireWriter.h"

namespace engine {

namespace {
constexpr size_t kGoneKept = 64;  // despawned objects whose late poses can still be read past
}  // namespace

NetworkedObject* Spawning::Find(uint64_t id) const {
    auto it = objects_.find(id);
    return it == objects_.end() ? nullptr : it->second;
}

const ObjectSchema* Spawning::FindObject(uint64_t id) const {
    NetworkedObject* obj = Find(id);
    return obj ? &obj->schema() : nullptr;
}

int Spawning::GoneTickValues(uint64_t id) const {
    // The answer is -1 when the id is not remembered: the object is not gone, had no pose, or was
    // pushed out by later ones. Zero is a real count, so callers must test for a negative value.
    for (const auto& [gone, values] : gone_)
        if (gone == id) return static_cast<int>(values);
    return -1;
}

NetworkedObject* Spawning::PlayerObject(uint64_t clientId) const {
    auto it = playerObjects_.find(clientId);
    return it == playerObjects_.end() ? nullptr : it->second;
}

bool Spawning::Knows(ConnectionId connection, uint64_t objectId) const {
    auto it = known_.find(connection);
    // The search needs sorted ids. SendSpawns inserts each one in its place, and std::erase in
    // Despawn keeps the order.
    return it != known_.end() && std::binary_search(it->second.begin(), it->second.end(), objectId);
}

NetworkedObject* Spawning::SpawnTemplate(const std::string& name, Vector3 position, Quaternion rotation, uint64_t owner,
                                         bool playerObject, bool destroyWithScene) {
    if (!ctx_.host()) {
        ctx_.Log("Only the host can spawn \"" + name + "\"", true);
        return nullptr;
    }
    const TemplateRegistry::Entry* t = templates_.Find(name);
    if (!t) {
        ctx_.Log("Cannot spawn \"" + name + "\": it is not a registered network template", true);
        return nullptr;
    }
    SceneObject* made = t->factory(ctx_.world, position, rotation);
    NetworkedObject* obj = made ? made->GetComponent<NetworkedObject>() : nullptr;
    if (!obj) {
        ctx_.Log("Cannot spawn \"" + name + "\": the template has no NetworkedObject", true);
        if (made) ctx_.world.Destroy(*made);
        return nullptr;
    }
    // Spawn looks up the template id through this name, so it is filled in first. A name the
    // factory already set is kept.
    if (obj->templateName.empty()) obj->templateName = name;
    if (!Spawn(*obj, owner, playerObject, destroyWithScene)) return nullptr;
    return obj;
}

void Spawning::SpawnPlayerFor(uint64_t clientId, const std::string& templateName) {
    if (templateName.empty()) return;
    if (!SpawnTemplate(templateName, Vector3::zero(), Quaternion::Identity(), clientId, true, true))
        ctx_.Log("Could not spawn the player object of client " + std::to_string(clientId), true);
}

bool Spawning::Spawn(NetworkedObject& obj, uint64_t owner, bool playerObject, bool destroyWithScene) {
    if (!ctx_.host()) {
        ctx_.Log("Only the host can spawn networked objects (\"" + obj.sceneObject().name + "\")", true);
        return false;
    }
    if (obj.spawned_) {
        ctx_.Log("\"" + obj.sceneObject().name + "\" is already spawned", true);
        return false;
    }
    // Owner 0 is the host, which has no client connection to look for.
    if (owner != 0 && !connections_.OfClient(owner)) {
        ctx_.Log("Cannot give \"" + obj.sceneObject().name + "\" to client " + std::to_string(owner) + ": not connected", true);
        return false;
    }
    // Scene objects keep the id they got from SpawnSceneObjects. Others need a registered
    // template, because clients build their copy from its id; this is checked before an object id
    // is used up.
    if (!obj.inScene_) {
        obj.templateId_ = templates_.IdOf(obj);
        if (obj.templateId_ == 0) {
            ctx_.Log("Cannot spawn \"" + obj.sceneObject().name + "\": its template \"" +
                         (obj.templateName.empty() ? obj.sceneObject().name : obj.templateName) + "\" is not registered",
                     true);
            return false;
        }
        obj.id_ = nextObjectId_++;
    }
    // The owner, the collected components and the table entry are all in place before the
    // OnNetworkSpawn calls below, so a handler there can already find the object by id.
    obj.manager_ = ctx_.manager;
    obj.owner_ = owner;
    obj.playerObject_ = playerObject;
    obj.sceneBound_ = destroyWithScene;
    obj.Collect();
    obj.spawned_ = true;
    objects_[obj.id_] = &obj;
    if (playerObject) playerObjects_[owner] = &obj;
    // Only an object without a parent is kept across scenes here.
    if (!destroyWithScene && obj.sceneObject().transform().parent() == nullptr) ctx_.world.KeepAcrossScenes(obj.sceneObject());
    for (ReplicatedVariable* v : obj.slots_) {  // the spawn carries the current values
        v->dirty = false;
        v->ResetBaseline();
    }
    // SendSpawns uses this list only as a sign that there is work; what to send comes from
    // comparing objects_ with known_.
    newObjects_.push_back(obj.id_);
    for (NetworkedComponent* c : obj.components_)
        if (c) c->OnNetworkSpawn();
    return true;
}

void Spawning::DespawnLocal(NetworkedObject& obj, bool destroy) {
    if (!obj.spawned_) return;
    // The OnNetworkDespawn handlers run while the object is still spawned, has its manager and can
    // be found by id. The state is taken apart only afterwards.
    obj.despawning_ = true;
    for (NetworkedComponent* c : obj.components_)
        if (c) c->OnNetworkDespawn();
    obj.despawning_ = false;
    obj.spawned_ = false;
    objects_.erase(obj.id_);
    // Its poses already on the way may still arrive; they are read past (ids are never reused).
    if (obj.schema().hasPose) {
        // The id and value count are copied because the object itself may be destroyed below. The
        // 65th entry pushes out the oldest.
        gone_.push_back({obj.id_, obj.schema().tickValues});
        if (gone_.size() > kGoneKept) gone_.pop_front();
    }
    if (onLeave) onLeave(obj);
    // Entries are matched by pointer, not by owner, so a newer player object registered for the
    // same client stays.
    for (auto it = playerObjects_.begin(); it != playerObjects_.end();)
        it = it->second == &obj ? playerObjects_.erase(it) : std::next(it);
    obj.manager_ = nullptr;
    // Destruction comes last. As spawned_ is already false, a call to Destroyed that follows from
    // it does not despawn a second time.
    if (destroy) ctx_.world.Destroy(obj.sceneObject());
}

void Spawning::Despawn(NetworkedObject& obj, bool destroy) {
    if (!ctx_.host()) {
        ctx_.Log("Only the host can despawn networked objects", true);
        return;
    }
    if (!obj.spawned_) return;
    const uint64_t id = obj.id_;
    std::vector<uint8_t> msg = NetContext::Begin(MessageKind::Despawn);
    WireWriter w(msg);
    w.PutVarint(id);
    w.PutBool(destroy);
    // Only connections that were sent the spawn hear of the despawn. An object spawned and
    // despawned between two SendSpawns calls is therefore never mentioned to anyone.
    for (auto& [conn, peer] : connections_.peers())
        if (peer.accepted && Knows(conn, id)) {
            connections_.Send(peer, Channel::Reliable, msg);
            std::erase(known_[conn], id);
        }
    std::erase(newObjects_, id);
    DespawnLocal(obj, destroy);
}

void Spawning::Destroyed(NetworkedObject& obj) {
    if (obj.spawned_ && ctx_.host()) {
        // On the host the other peers must lose the object too, so it goes through Despawn; a
        // client only drops its own entry.
        Despawn(obj, true);
    } else if (obj.spawned_) {
        DespawnLocal(obj, false);
    }
    // A scene object still waiting for the host's spawn is held here by raw pointer, which
    // ApplySpawn would otherwise follow after the object is gone.
    pendingScene_.erase(obj.id_);
}

void Spawning::DespawnOwnedBy(uint64_t clientId) {
    // The objects are gathered first because Despawn erases from objects_, which would break the
    // loop over it. Scene objects are left spawned.
    std::vector<NetworkedObject*> owned;
    for (auto& [id, obj] : objects_)
        if (obj->owner_ == clientId && !obj->inScene_) owned.push_back(obj);
    for (NetworkedObject* obj : owned) Despawn(*obj, true);
}

void Spawning::SpawnSceneObjects() {
    // Objects placed in the scene are numbered in scene order, the same on every peer.
    uint64_t id = 1;
    for (SceneObject* root : ctx_.world.roots()) {
        for (NetworkedObject* obj : root->GetComponentsInChildren<NetworkedObject>(true)) {
            // Skipped objects use up no number, so peers agree on the ids only if they skip the
            // same ones.
            if (obj->spawned_ || obj->sceneObject().destroyPending()) continue;
            obj->inScene_ = true;
            obj->id_ = id++;
            if (ctx_.host()) {
                Spawn(*obj, 0, false, true);
            } else {
                // A client's scene object is prepared but not yet spawned; ApplySpawn finishes the
                // job when the host's message with this id arrives.
                obj->manager_ = ctx_.manager;
                obj->Collect();
                pendingScene_[obj->id_] = obj;
            }
        }
    }
    // Three scene objects take ids 1 to 3 and leave 4 for the first object made from a template.
    nextObjectId_ = id;
}

void Spawning::Clear() {
    // Everything leaves the network; objects made for it go away, scene objects stay.
    std::vector<NetworkedObject*> all;
    for (auto& [oid, obj] : objects_) all.push_back(obj);
    // The loop runs over a copy because DespawnLocal erases from objects_.
    for (NetworkedObject* obj : all) DespawnLocal(*obj, !obj->inScene_);
    objects_.clear();
    // Cleared after the loop, since each despawned object with a pose has just added an entry.
    gone_.clear();
    // These objects were never spawned, so no OnNetworkDespawn is due; only the manager pointer
    // has to go.
    for (auto& [oid, obj] : pendingScene_) obj->manager_ = nullptr;
    pendingScene_.clear();
    newObjects_.clear();
    playerObjects_.clear();
    known_.clear();
}

void Spawning::Detach() {
    // No handler runs, onLeave is not called and nothing is destroyed; only the link back to the
    // manager is cut.
    for (auto& [id, obj] : objects_) obj->manager_ = nullptr;
    objects_.clear();
}

void Spawning::ApplySpawn(const DecodedMessage& m) {
    // A repeated spawn of an object already here is ignored, which keeps its current state.
    if (objects_.count(m.objectId)) return;
    const Vector3 position(m.position[0], m.position[1], m.position[2]);
    const Quaternion rotation(m.rotation[0], m.rotation[1], m.rotation[2], m.rotation[3]);
    NetworkedObject* obj = nullptr;
    bool made = false;
    if (m.flags & Protocol::SpawnInScene) {
        auto it = pendingScene_.find(m.objectId);
        if (it == pendingScene_.end()) {
            ctx_.Log("The host spawned scene object " + std::to_string(m.objectId) + ", which this scene does not have", true);
            return;
        }
        obj = it->second;
    } else {
        const TemplateRegistry::Entry* t = templates_.Find(m.templateId);
        if (!t) {
            ctx_.Log("The host spawned an object of template " + std::to_string(m.templateId) + ", which is not registered here", true);
            return;
        }
        SceneObject* so = t->factory(ctx_.world, position, rotation);
        obj = so ? so->GetComponent<NetworkedObject>() : nullptr;
        if (!obj) {
            ctx_.Log("Template \"" + t->name + "\" made no NetworkedObject", true);
            if (so) ctx_.world.Destroy(*so);
            return;
        }
        made = true;
        obj->templateName = t->name;
        obj->templateId_ = m.templateId;
    }
    obj->manager_ = ctx_.manager;
    // The schema has to be collected before the message can be checked against it. Until that
    // check passes the object is in no table, so a failure only has to destroy a copy made here; a
    // scene object stays in pendingScene_.
    obj->Collect();
    const DecodeError e = MessageDecoder::CheckSpawnState(m, obj->schema_);
    if (e != DecodeError::None) {
        ctx_.Log(std::string("Spawn of object ") + std::to_string(m.objectId) + " does not match its template here: " + DecodeErrorName(e),
                 true);
        if (made) ctx_.world.Destroy(obj->sceneObject());
        return;
    }
    // The slot number runs on across components: with 2 and 3 slots, the first component uses 0
    // and 1, the second 2 to 4. A slot without a variable still has its value read through the
    // schema, or the next variable of that component would start at the wrong byte.
    size_t slot = 0;
    for (size_t c = 0; c < obj->components_.size(); ++c) {
        WireReader r(m.componentStates[c]);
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
    obj->schema_.owner = m.ownerId;
    obj->spawned_ = true;
    objects_[obj->id_] = obj;
    if (obj->playerObject_) playerObjects_[obj->owner_] = obj;
    if (!obj->sceneBound_ && obj->sceneObject().transform().parent() == nullptr) ctx_.world.KeepAcrossScenes(obj->sceneObject());
    // The factory already placed a template copy, but a scene object still stands where this
    // peer's scene put it.
    obj->sceneObject().transform().SetPositionAndRotation(position, rotation);
    if (obj->pose_) obj->pose_->ResetRemote();
    // The handlers run last, so they see the host's values, owner and position.
    for (NetworkedComponent* c : obj->components_)
        if (c) c->OnNetworkSpawn();
}

void Spawning::ApplyDespawn(uint64_t objectId, bool destroy) {
    if (NetworkedObject* obj = Find(objectId)) DespawnLocal(*obj, destroy);
}

void Spawning::WriteSpawn(NetworkedObject& obj, std::vector<uint8_t>& out) const {
    out = NetContext::Begin(MessageKind::Spawn);
    WireWriter w(out);
    w.PutVarint(obj.id_);
    // Scene objects have no template to name; the receiver finds them by id in pendingScene_ when
    // the SpawnInScene flag is set.
    w.PutU32(obj.inScene_ ? Protocol::SceneTemplate : obj.templateId_);
    w.PutU32(obj.schema_.layoutHash);
    w.PutVarint(obj.owner_);
    w.PutU8(static_cast<uint8_t>((obj.playerObject_ ? Protocol::SpawnPlayerObject : 0) |
                                 (obj.sceneBound_ ? Protocol::SpawnSceneBound : 0) | (obj.inScene_ ? Protocol::SpawnInScene : 0)));
    const Vector3 p = obj.sceneObject().transform().position();
    const Quaternion r = obj.sceneObject().transform().rotation();
    for (float f : {p.x, p.y, p.z, r.x, r.y, r.z, r.w}) w.PutFloat(f);
    w.PutVarint(obj.components_.size());
    // Each component's state is built in its own buffer because its length goes out ahead of its
    // bytes. A slot without a variable sends the bytes held in removedValues_, so a receiver that
    // still has the variable gets a value for it.
    std::vector<uint8_t> state;
    size_t slot = 0;
    for (size_t c = 0; c < obj.components_.size(); ++c) {
        state.clear();
        WireWriter s(state);
        for (uint32_t i = 0; i < obj.schema_.components[c].slotCount; ++i, ++slot)
            if (obj.slots_[slot])
                obj.slots_[slot]->WriteValue(s);
            else if (slot < obj.removedValues_.size())
                s.PutBytes(obj.removedValues_[slot]);
        w.PutVarint(state.size());
        w.PutBytes(state);
    }
}

void Spawning::SendSpawns() {
    // The full comparison of connections and objects runs only after a spawn or a newly accepted
    // client.
    if (!spawnsPending_ && newObjects_.empty()) return;
    newObjects_.clear();
    spawnsPending_ = false;
    std::vector<uint8_t> msg;
    for (auto& [conn, peer] : connections_.peers()) {
        if (!peer.accepted || peer.closing) continue;
        // A new connection starts with an empty list and so gets every object, in rising id order.
        std::vector<uint64_t>& known = known_[conn];
        for (auto& [id, obj] : objects_) {
            if (std::binary_search(known.begin(), known.end(), id)) continue;
            WriteSpawn(*obj, msg);
            connections_.Send(peer, Channel::Reliable, msg);
            // Inserting at the upper bound keeps the list sorted: id 3 added to 1 and 4 gives 1,
            // 3, 4.
            known.insert(std::upper_bound(known.begin(), known.end(), id), id);
            // Current custom state (animator parameters) follows the spawn.
            for (NetworkedComponent* c : obj->components_) {
                if (!c || c->customParameterTypes().empty()) continue;
                // Sent on the same reliable channel as the spawn, which delivers in order, so the
                // object exists by the time its state arrives.
                if (std::vector<uint8_t> anim = Replication::CustomMessage(id, *c, true); !anim.empty())
                    connections_.Send(peer, Channel::Reliable, anim);
            }
        }
    }
}

}  // namespace engine
