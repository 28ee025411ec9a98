/*
 * Zeroes the local vehicle's spin when a new contact begins, gated by a ragdoll looked up once at
 * start.
 */
#include "game/Física/Scripts/FixCenterOfMass.h"

#include "engine/core/World.h"
#include "engine/physics/Rigidbody.h"
#include "game/Física/Scripts/MotoController.h"
#include "game/Física/Scripts/RagdollHook.h"

ENGINE_COMPONENT(FixCenterOfMass);

void FixCenterOfMass::OnStart() {
    if (MotoController* owner = MotoController::Owner->get()) FindRiderRagdoll(*owner, rc);
}

void FixCenterOfMass::OnContactBegin(const engine::Contact&) {
    // Without a ragdoll reference nothing is reset, even while the rider is seated.
    if (!rc || IsRagdollActive(*rc)) return;
    MotoController* owner = MotoController::Owner->get();
    if (owner && owner->rb) owner->rb->SetAngularVelocity(engine::Vector3{0, 0, 0});
}
