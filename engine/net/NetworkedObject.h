#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/net/MessageSchema.h"

namespace engine {

class NetworkedComponent;
class NetworkedTransform;
class NetworkManager;

// Makes a scene object (and its children) one object of the network: a network id, an owning client,
// the template it was made from. Spawn it on the host; the clients then build their copies.
// Objects placed in a scene get the same ids on every peer and are spawned when networking starts.
class NetworkedObject : public Component {
public:
    std::string templateName;  ///< registered spawnable template this object is a copy of ("" = by object name)

    /// Host only: spawns the object, owned by the host. destroyWithScene false keeps it across scene loads.
    bool Spawn(bool destroyWithScene = true);
    /// Host only: spawns the object owned by clientId.
    bool SpawnWithOwnership(uint64_t clientId, bool destroyWithScene = true);
    /// Host only: spawns the object as clientId's player object.
    bool SpawnAsPlayerObject(uint64_t clientId, bool destroyWithScene = true);
    /// Host only: removes the object from the network on every peer; destroys it when asked.
    void Despawn(bool destroy = true);

    bool IsSpawned() const { return spawned_; }
    bool IsOwner() const;
    bool IsOwnedByServer() const { return owner_ == 0; }
    bool IsPlayerObject() const { return playerObject_; }
    bool IsLocalPlayer() const;
    /// Placed in a scene (rather than made from a template at run time).
    bool IsSceneObject() const { return inScene_; }
    bool DestroyWithScene() const { return sceneBound_; }
    uint64_t NetworkObjectId() const { return id_; }
    uint64_t OwnerClientId() const { return owner_; }
    NetworkManager& networkManager() const;

    /// The networked components of this object and its children, depth first: their index is wire order.
    const std::vector<NetworkedComponent*>& networkedComponents() const { return components_; }
    NetworkedTransform* poseReplicator() const { return pose_; }
    const ObjectSchema& schema() const { return schema_; }

    void OnDestroy() override;
    ~NetworkedObject() override;

    static void Fields(FieldList<NetworkedObject>& f) { f("templateName", &NetworkedObject::templateName); }

private:
    friend class NetworkedComponent;
    friend class PoseReplication;
    friend class Replication;
    friend class RequestDispatch;
    friend class Spawning;
    friend class ReplicatedVariable;
    friend class HostRequestBase;
    void Collect();   // finds the components and builds the schema
    NetworkManager* manager_ = nullptr;
    uint64_t id_ = 0;
    uint64_t owner_ = 0;
    uint32_t templateId_ = 0;
    bool spawned_ = false, playerObject_ = false, sceneBound_ = true, inScene_ = false;
    bool despawning_ = false;
    std::vector<NetworkedComponent*> components_;
    std::vector<class ReplicatedVariable*> slots_;
    std::vector<std::vector<uint8_t>> removedValues_;  // last full value of slots whose component was removed
    NetworkedTransform* pose_ = nullptr;
    ObjectSchema schema_;
};

}  // namespace engine
