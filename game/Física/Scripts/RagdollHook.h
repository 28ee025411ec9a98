#pragma once
// The rider's ragdoll as the vehicle code sees it. Until the ragdoll component is part of the build, a vehicle
// simply has no ragdoll: lookups find nothing and the rider never counts as thrown off.
#include "engine/core/Ref.h"

#if __has_include("game/0Cenas/Motos/Systems/RagDoll/Scripts/RagdollController.h")
#include "game/0Cenas/Motos/Systems/RagDoll/Scripts/RagdollController.h"
#define RODA_LIVRE_HAS_RAGDOLL 1
#else
class RagdollController;
#define RODA_LIVRE_HAS_RAGDOLL 0
#endif

#include "engine/core/Component.h"

/// The first ragdoll among the children of `vehicle`, written into `out` (empty when there is none).
inline void FindRiderRagdoll(const engine::Component& vehicle, engine::Ref<RagdollController>& out) {
#if RODA_LIVRE_HAS_RAGDOLL
    out = vehicle.GetComponentInChildren<RagdollController>();
#else
    (void)vehicle;
    out.reset();
#endif
}

/// Whether the rider is currently a ragdoll.
inline bool IsRagdollActive([[maybe_unused]] RagdollController& rc) {
#if RODA_LIVRE_HAS_RAGDOLL
    return rc.IsRagdollActive();
#else
    return false;
#endif
}
