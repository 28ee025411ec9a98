/*
 * Forwards spawning and despawning to the NetworkManager and builds the description of an object
 * that peers must agree on. Collect gathers the networked components below the object, flattens
 * their variables into one slot list and fills schema_ in the same order, ending with a hash of
 * the layout. Each collected component points back to this object through object_, and those links
 * are cleared when the object is collected again or destroyed.
 */
#include "engine/net/NetworkedObject.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/World.h"
#include "engine/net/HostRequest.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/Protocol.h"
#include "engine/net/NetworkedComponent.h"
#include "engine/net/NetworkedTransform.h"
#include "engine/net/ReplicatedVariable.h"

namespace engine {

// Falls back to the World's manager while manager_ is unset, so Spawn works on an object that has
// none yet.
NetworkManager& NetworkedObject::networkManager() const { return manager_ ? *manager_ : NetworkManager::Of(world()); }

bool NetworkedObject::Spawn(bool destroyWithScene) { return networkManager().SpawnObject(*this, 0, false, destroyWithScene); }

bool NetworkedObject::SpawnWithOwnership(uint64_t clientId, bool destroyWithScene) {
    return networkManager().SpawnObject(*this, clientId, false, destroyWithScene);
}

bool NetworkedObject::SpawnAsPlayerObject(uint64_t clientId, bool destroyWithScene) {
    return networkManager().SpawnObject(*this, clientId, true, destroyWithScene);
}

void NetworkedObject::Despawn(bool destroy) { networkManager().DespawnObject(*this, destroy); }

// Comparing ids is not enough, since 0 is a valid client id; the object must be spawned and the
// manager running as well.
bool NetworkedObject::IsOwner() const { return spawned_ && manager_ && manager_->IsClient() && owner_ == manager_->LocalClientId(); }

bool NetworkedObject::IsLocalPlayer() const { return playerObject_ && IsOwner(); }

void NetworkedObject::Collect() {
    // Only links that still point here are cleared, as another NetworkedObject may have collected
    // the component since.
    for (NetworkedComponent* c : components_)
        if (c && c->object_ == this) c->object_ = nullptr;
    components_.clear();
    slots_.clear();
    removedValues_.clear();
    schema_ = {};
    for (NetworkedComponent* c : sceneObject().GetComponentsInChildren<NetworkedComponent>(true)) {
        // A networked object nested below this one keeps its own components.
        if (c->sceneObject().GetComponentInParent<NetworkedObject>(true) != this) continue;
        c->object_ = this;
        // Set before the push, so it equals the component's position in components_ and in
        // schema_.components.
        c->index_ = static_cast<uint32_t>(components_.size());
        components_.push_back(c);
        ComponentSchema cs;
        // Slots of all components share one list, and the counts divide it: with 2 and 3
        // variables, the first component has slots 0-1 and the second 2-4.
        cs.slotCount = static_cast<uint32_t>(c->variables().size());
        for (ReplicatedVariable* v : c->variables()) {
            slots_.push_back(v);
            schema_.slots.push_back(v->changeShape());
            schema_.values.push_back(v->shape());
        }
        for (HostRequestBase* r : c->requests()) cs.requests.push_back({r->id(), r->requireOwnership(), r->argShapes()});
        cs.animatorParams = c->customParameterTypes();
        cs.animatorOwnerWrites = c->customOwnerWrites();
        schema_.components.push_back(std::move(cs));
    }
    // The wire contract: component types and variable names in order. Peers built from different code
    // disagree here and refuse each other's spawns instead of misreading them.
    std::string layout;
    // A component Door with variables open and speed adds "Door(open,speed,)"; the brackets make
    // moving a variable to another component change the hash.
    for (NetworkedComponent* c : components_) {
        layout += c->TypeName();
        layout += '(';
        for (ReplicatedVariable* v : c->variables()) layout += v->name() + ',';
        layout += ')';
    }
    pose_ = GetComponent<NetworkedTransform>();
    schema_.hasPose = pose_ != nullptr;
    // The values that travel with the pose are part of the contract too.
    if (pose_) {
        // Needs the complete components_, so it runs after the loop that fills it, and before the
        // hash so that its result counts.
        const std::string ticked = pose_->ResolveTickValues(components_);
        if (!ticked.empty()) layout += "pose(" + ticked + ")";
        schema_.tickValues = static_cast<uint32_t>(pose_->tickValueCount());
    }
    schema_.layoutHash = Protocol::HashName(layout.data(), layout.size());
    schema_.owner = owner_;
}

void NetworkedObject::OnDestroy() {
    if (manager_) manager_->ObjectDestroyed(*this);
    // Cleared so that the destructor does not report the same object again.
    manager_ = nullptr;
}

NetworkedObject::~NetworkedObject() {
    // Reached with a manager only when OnDestroy has not cleared it.
    if (manager_) manager_->ObjectDestroyed(*this);
    for (NetworkedComponent* c : components_)
        if (c && c->object_ == this) c->object_ = nullptr;
}

}  // namespace engine

ENGINE_COMPONENT(engine::NetworkedObject);
