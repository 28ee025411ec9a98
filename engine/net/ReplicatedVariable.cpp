/*
 * Lets a component collect its variables as they are constructed, then checks and announces writes
 * through the networked object the component belongs to. Until that object is spawned a write is
 * allowed but not passed to the network manager.
 */
#include "engine/net/ReplicatedVariable.h"

#include "engine/core/World.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkedComponent.h"
#include "engine/net/NetworkedObject.h"

namespace engine {

ReplicatedVariable::ReplicatedVariable(NetworkedComponent* owner, std::string name) : owner_(owner), name_(std::move(name)) {
    owner_->variables_.push_back(this);
}

// Has to run while the derived object still exists: WriteValue is pure virtual here, so in the
// base destructor there would be no typed value left to write.
void ReplicatedVariable::Retire() {
    NetworkedObject* obj = owner_->object_;
    if (!obj) return;
    for (size_t i = 0; i < obj->slots_.size(); ++i) {
        if (obj->slots_[i] != this) continue;
        // Sized like slots_ so that one index finds the variable in both.
        obj->removedValues_.resize(obj->slots_.size());
        obj->removedValues_[i].clear();
        WireWriter w(obj->removedValues_[i]);
        WriteValue(w);
        obj->slots_[i] = nullptr;
    }
}

bool ReplicatedVariable::MayWrite() const {
    NetworkedObject* obj = owner_->object_;
    if (!obj || !obj->IsSpawned() || obj->IsOwner()) return true;  // before spawning, writes are local
    owner_->world().log().Error(std::string("Replicated variable \"") + name_ + "\" of " + owner_->TypeName() +
                                " can only be written by its owner (client " + std::to_string(obj->OwnerClientId()) +
                                "); the write is ignored");
    return false;
}

void ReplicatedVariable::MarkDirty() {
    dirty = true;
    NetworkedObject* obj = owner_->object_;
    if (obj && obj->IsSpawned()) obj->networkManager().MarkDirty(*obj);
}

}  // namespace engine
