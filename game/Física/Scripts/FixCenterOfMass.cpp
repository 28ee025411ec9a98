/*
 * Finds the ragdoll once at start; each contact then checks it before zeroing the vehicle's spin.
 */
#include "game/Física/Scripts/FixCenterOfMass.h"

#include "engine/core/World.h"
#include "engine/physics/Rigidbody.h"
#include "game/Física/Scripts/MotoController.h"
#include "game/0Cenas/Motos/Systems/RagDoll/Scripts/RagdollController.h"

ENGINE_COMPONENT(FixCenterOfMass);

void FixCenterOfMass::OnStart() {
    // If Owner is still empty here, rc stays unset and contacts do nothing, since this lookup runs
    // once.
    if (MotoController* owner = MotoController::Owner->get()) rc = owner->GetComponentInChildren<RagdollController>();
}

void FixCenterOfMass::OnContactBegin(const engine::Contact&) {
    if (!rc || rc->IsRagdollActive()) return;
    MotoController* owner = MotoController::Owner->get();
    if (owner && owner->rb) owner->rb->SetAngularVelocity(engine::Vector3{0, 0, 0});
}
