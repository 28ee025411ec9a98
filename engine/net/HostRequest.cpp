/*
 * Registers each host request with its component and hands encoded arguments to the network
 * manager. The constructor stores the request's address in the owner's list, so a request has to
 * stay where it was built, which the deleted copies ensure. Send calls SendPayload, or
 * LogNotFinite in its place.
 */
#include "engine/net/HostRequest.h"

#include "engine/core/World.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkedComponent.h"
#include "engine/net/NetworkedObject.h"

namespace engine {

HostRequestBase::HostRequestBase(NetworkedComponent* owner, std::string name, uint32_t id, bool requireOwnership)
    : owner_(owner), name_(std::move(name)), id_(id), requireOwnership_(requireOwnership) {
    owner_->requests_.push_back(this);
}

void HostRequestBase::LogNotFinite() const {
    owner_->world().log().Error("Host request \"" + name_ + "\" has a NaN or infinite argument; it is not sent");
}

void HostRequestBase::SendPayload(const std::vector<uint8_t>& payload) {
    NetworkManager& net = owner_->networkManager();
    if (!net.IsListening()) return;  // nothing to send to
    NetworkedObject* obj = owner_->object_;
    // A null object counts as not spawned; testing it first also protects the OwnerClientId call
    // below.
    if (!obj || !obj->IsSpawned()) {
        owner_->world().log().Warning("Host request \"" + name_ + "\" of an object that is not spawned is not sent");
        return;
    }
    if (requireOwnership_ && obj->OwnerClientId() != net.LocalClientId()) {
        owner_->world().log().Error("Only the owner can invoke a ServerRpc that requires ownership!");
        return;
    }
    net.SendRequest(*obj, owner_->index_, id_, payload);
}

}  // namespace engine
