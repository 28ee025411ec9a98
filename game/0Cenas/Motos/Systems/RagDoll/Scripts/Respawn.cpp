/*
 * Gets the local rider going again when the respawn button is pressed. The press first offers the
 * owned vehicle to the world safety net, and if that moved it, the work is done. Otherwise an
 * active ragdoll and a thrown-off rider are looked up on the vehicle and cleared. Apart from this,
 * the frame update searches for the local rider's animation until it has one.
 */
#include "game/0Cenas/Motos/Systems/RagDoll/Scripts/Respawn.h"

#include "engine/core/World.h"
#include "engine/ui/Button.h"
#include "game/0Cenas/Motos/Systems/RagDoll/Scripts/RagdollController.h"
#include "game/0Cenas/Motos/Systems/RagDoll/Scripts/WorldSafetyNet.h"
#include "game/Física/Scripts/MotoAnimController.h"
#include "game/Física/Scripts/MotoController.h"
#include "game/Física/Scripts/MotoStatus.h"

void Respawn::OnStart() {
    if (auto* button = GetComponent<engine::Button>())
        listener_ = button->onClick.AddListener([this] { RespawnPlayer(); });
}

void Respawn::OnFrame() {
    if (mac) return;
    for (MotoAnimController* a : world().FindObjectsOfType<MotoAnimController>(true)) {
        if (a->IsOwner()) {
            mac = a;
            break;
        }
    }
}

void Respawn::RespawnPlayer() {
    MotoController* owner = MotoController::Owner.get(world()).get();
    if (!owner) return;
    // A vehicle that has left the world goes back to a spawn point first (that also ends the crash).
    if (WorldSafetyNet* net = WorldSafetyNet::Find(world()); net && net->Catch(*owner)) return;
    RagdollController* rc = owner->rc ? owner->rc.get() : owner->GetComponentInChildren<RagdollController>(true);
    MotoStatus* status = owner->GetComponent<MotoStatus>();
    // Both states are read before either is changed, so ending the thrown-off state cannot hide an
    // active ragdoll from the last step.
    const bool ragdolled = rc && rc->IsRagdollActive();
    const bool thrownOff = status && status->dislodged.Value();
    if (!ragdolled && !thrownOff) return;
    if (status) status->GetBackOnBike();
    if (ragdolled) rc->SetIsRagdollActive(false);
}

void Respawn::Fields(engine::FieldList<Respawn>& f) { f("mac", &Respawn::mac); }

ENGINE_COMPONENT(Respawn);
