#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/Math.h"
#include "engine/net/MessageDecoder.h"
#include "engine/net/NetContext.h"

namespace engine {

class Connections;
class NetworkedObject;
class TemplateRegistry;

// The networked objects of a World: giving them ids and owners, spawning and despawning them on the
// host, building the copies on clients, and which connection has been sent which object.
class Spawning : public SchemaLookup {
public:
    Spawning(NetContext& ctx, Connections& connections, TemplateRegistry& templates)
        : ctx_(ctx), connections_(connections), templates_(templates) {}

    /// Called when an object leaves the network on this peer, before it may be destroyed.
    std::function<void(NetworkedObject&)> onLeave;

    NetworkedObject* Find(uint64_t id) const;
    const ObjectSchema* FindObject(uint64_t id) const override;
    int GoneTickValues(uint64_t id) const override;
    const std::map<uint64_t, NetworkedObject*>& objects() const { return objects_; }
    NetworkedObject* PlayerObject(uint64_t clientId) const;
    /// Host: the id was given to an object this session (ids are never reused).
    bool Issued(uint64_t id) const { return id != 0 && id < nextObjectId_; }

    /// Host: spawns an object with its owner.
    bool Spawn(NetworkedObject& obj, uint64_t owner, bool playerObject, bool destroyWithScene);
    /// Host: builds a registered template and spawns it.
    NetworkedObject* SpawnTemplate(const std::string& name, Vector3 position, Quaternion rotation, uint64_t owner,
                                   bool playerObject, bool destroyWithScene);
    /// Host: spawns `templateName` as a client's player object (nothing when the name is empty).
    void SpawnPlayerFor(uint64_t clientId, const std::string& templateName);
    /// Host: despawns on every peer that has the object, then here.
    void Despawn(NetworkedObject& obj, bool destroy);
    /// Takes the object out of the network on this peer only.
    void DespawnLocal(NetworkedObject& obj, bool destroy);
    /// The object is being destroyed.
    void Destroyed(NetworkedObject& obj);
    /// Host: despawns (and destroys) what a leaving client owned.
    void DespawnOwnedBy(uint64_t clientId);
    /// Numbers the objects placed in the scene, the same on every peer; the host spawns them.
    void SpawnSceneObjects();

    /// Client: a Spawn or Despawn from the host.
    void ApplySpawn(const DecodedMessage& m);
    void ApplyDespawn(uint64_t objectId, bool destroy);
    /// Host: sends the objects each accepted connection has not been sent yet.
    void SendSpawns();
    void ClientAccepted() { spawnsPending_ = true; }
    /// The connection has been sent the object's spawn.
    bool Knows(ConnectionId connection, uint64_t objectId) const;
    void ForgetPeer(ConnectionId connection) { known_.erase(connection); }

    /// Everything leaves the network: spawned copies are destroyed, scene objects stay.
    void Clear();
    /// The World is going: objects forget this layer without being touched.
    void Detach();

private:
    void WriteSpawn(NetworkedObject& obj, std::vector<uint8_t>& out) const;

    NetContext& ctx_;
    Connections& connections_;
    TemplateRegistry& templates_;
    uint64_t nextObjectId_ = 1;
    std::map<uint64_t, NetworkedObject*> objects_;
    std::map<uint64_t, NetworkedObject*> pendingScene_;  // client: scene objects waiting for the host's spawn
    std::unordered_map<uint64_t, NetworkedObject*> playerObjects_;
    std::unordered_map<ConnectionId, std::vector<uint64_t>> known_;  // sorted ids each connection has been sent
    std::vector<uint64_t> newObjects_;
    std::deque<std::pair<uint64_t, uint32_t>> gone_;  // the latest despawned objects and their per-tick value counts
    bool spawnsPending_ = false;  // a client was accepted since the last tick
};

}  // namespace engine
