#pragma once
#include <cstdint>
#include <vector>

#include "engine/core/Component.h"

namespace engine {

class HostRequestBase;
class NetworkManager;
class NetworkedObject;
class ReplicatedVariable;
class WireReader;
class WireWriter;

// Base of every component that keeps replicated variables or host requests. It lives on a networked
// object (a NetworkedObject on the same object or an ancestor); its variables and requests register
// themselves in declaration order. The type name string (TypeName) is the registered component name.
class NetworkedComponent : public Component {
public:
    ~NetworkedComponent() override;

    /// True when the local peer owns the object.
    bool IsOwner() const;
    bool IsHost() const;
    bool IsServer() const;
    bool IsClient() const;
    bool IsSpawned() const;
    /// The owner is the host's own client (id 0).
    bool IsOwnedByServer() const { return OwnerClientId() == 0; }
    /// This is the local peer's player object.
    bool IsLocalPlayer() const;
    uint64_t OwnerClientId() const;
    uint64_t NetworkObjectId() const;
    /// The networked object this component belongs to (nullptr when there is none).
    NetworkedObject* networkObject() const;
    /// The networking layer of this component's World.
    NetworkManager& networkManager() const;

    /// Called on every peer when the object is spawned there (its replicated values already current).
    virtual void OnNetworkSpawn() {}
    /// Called on every peer when the object leaves the network (despawn, disconnect, shutdown).
    virtual void OnNetworkDespawn() {}

    const std::vector<ReplicatedVariable*>& variables() const { return variables_; }
    const std::vector<HostRequestBase*>& requests() const { return requests_; }

    // Per-component custom state sent on the tick (the animator replicator uses it).
    /// Parameter types this component replicates itself (empty: none).
    virtual std::vector<uint8_t> customParameterTypes() const { return {}; }
    /// True when the object's owner (not the host) writes the custom state.
    virtual bool customOwnerWrites() const { return true; }
    /// Appends the parameters changed since the last call (index, value) and returns how many.
    virtual uint32_t WriteCustomChanges(WireWriter&, bool /*everything*/) { return 0; }
    /// Applies one parameter from the wire.
    virtual void ApplyCustomParameter(uint32_t /*index*/, float /*f*/, int64_t /*i*/, bool /*b*/) {}

private:
    friend class ReplicatedVariable;
    friend class HostRequestBase;
    friend class NetworkedObject;
    friend class Replication;
    std::vector<ReplicatedVariable*> variables_;
    std::vector<HostRequestBase*> requests_;
    NetworkedObject* object_ = nullptr;  // set at spawn
    uint32_t index_ = 0;                 // position among the object's networked components
    bool customRelay_ = false;           // host: custom state arrived and goes on to the other clients
};

}  // namespace engine
