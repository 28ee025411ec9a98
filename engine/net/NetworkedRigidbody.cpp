/*
 * Freezes a body the local peer doesn't own on spawn and gives back its earlier kinematic setting
 * on despawn. changed_ is set only once wasKinematic_ holds a saved value, so an owner's body is
 * left alone.
 */
#include "engine/net/NetworkedRigidbody.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/physics/Rigidbody.h"

namespace engine {

void NetworkedRigidbody::OnNetworkSpawn() {
    body_ = GetComponent<Rigidbody>();
    if (!body_ || IsOwner()) return;
    wasKinematic_ = body_->isKinematic();
    body_->SetVelocity(Vector3::zero());
    body_->SetAngularVelocity(Vector3::zero());
    body_->SetIsKinematic(true);
    changed_ = true;
}

void NetworkedRigidbody::OnNetworkDespawn() {
    if (body_ && changed_) body_->SetIsKinematic(wasKinematic_);
    changed_ = false;
}

}  // namespace engine

ENGINE_COMPONENT(engine::NetworkedRigidbody);
