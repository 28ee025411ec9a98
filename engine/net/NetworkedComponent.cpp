/*
 * Answers ownership and role questions for a component and unhooks it from its networked object on
 * destruction. The link is object_, set when NetworkedObject collects its components. Without it
 * the object queries give false or 0, while the role queries still work through the World's
 * manager.
 */
#include "engine/net/NetworkedComponent.h"

#include "engine/core/World.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkedObject.h"
#include "engine/net/ReplicatedVariable.h"
#include "engine/net/WireWriter.h"

namespace engine {

NetworkedComponent::~NetworkedComponent() {
    // A component removed from a live object (stripped on remote copies) leaves its slots empty.
    if (!object_) return;
    // Entries are nulled rather than erased because positions are wire indices: removing B from A,
    // B, C must leave C at 2.
    for (auto& c : object_->components_)
        if (c == this) c = nullptr;
    // Its variables have retired themselves already (see ReplicatedVariable::Retire).
    for (auto& s : object_->slots_)
        for (ReplicatedVariable* v : variables_)
            if (s == v) s = nullptr;
    // The derived part is already destroyed when this base destructor runs, so only the address is
    // compared.
    if (object_->pose_ == static_cast<void*>(this)) object_->pose_ = nullptr;
}

NetworkedObject* NetworkedComponent::networkObject() const {
    // Before binding this searches upwards, so it can return an object while IsSpawned is still
    // false.
    return object_ ? object_ : sceneObject().GetComponentInParent<NetworkedObject>(true);
}

NetworkManager& NetworkedComponent::networkManager() const {
    return object_ && object_->manager_ ? *object_->manager_ : NetworkManager::Of(world());
}

bool NetworkedComponent::IsOwner() const { return object_ && object_->IsOwner(); }
bool NetworkedComponent::IsHost() const { return networkManager().IsHost(); }
bool NetworkedComponent::IsServer() const { return networkManager().IsServer(); }
bool NetworkedComponent::IsClient() const { return networkManager().IsClient(); }
bool NetworkedComponent::IsSpawned() const { return object_ && object_->IsSpawned(); }
bool NetworkedComponent::IsLocalPlayer() const { return object_ && object_->IsLocalPlayer(); }
uint64_t NetworkedComponent::OwnerClientId() const { return object_ ? object_->OwnerClientId() : 0; }
uint64_t NetworkedComponent::NetworkObjectId() const { return object_ ? object_->NetworkObjectId() : 0; }

}  // namespace engine
