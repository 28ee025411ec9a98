/*
 * Refreshes the riding readout every frame from the vehicle the local player owns. OnFrame first
 * decides whether the panel shows, then sets the CORTE button, and fills in the texts only while
 * the panel's condition holds.
 */
#include "game/RidingHud.h"

#include <cmath>

#include "engine/core/World.h"
#include "engine/physics/Rigidbody.h"
#include "game/0Cenas/Motos/Systems/RagDoll/Scripts/RagdollController.h"
#include "game/CanvasController.h"
#include "game/Física/Scripts/MotoController.h"
#include "game/Física/Scripts/MotoStatus.h"

std::string RidingHud::SpeedText(float metresPerSecond) {
    // NaN or infinity shows as 0, and reversing shows as positive: -10 m/s gives "36 km/h".
    const float kmh = std::isfinite(metresPerSecond) ? std::fabs(metresPerSecond) * 3.6f : 0.0f;
    return std::to_string(static_cast<long>(std::lround(kmh))) + " km/h";
}

// The two escaped bytes are the UTF-8 form of the ordinal sign, so 3 gives "3ª".
std::string RidingHud::GearText(int gear) { return gear <= 0 ? "N" : std::to_string(gear) + "\xC2\xAA"; }

bool RidingHud::Crashed(MotoController& vehicle) {
    if (vehicle.rc && vehicle.rc->IsRagdollActive()) return true;
    MotoStatus* status = vehicle.GetComponent<MotoStatus>();
    return status && status->dislodged.Value();
}

void RidingHud::OnFrame() {
    MotoController* own = MotoController::Owner.get(world()).get();
    const bool show = own && own->IsOwner() && !Crashed(*own);
    if (panel && panel->activeSelf() != show) panel->SetActive(show);
    if (own)
        if (auto* canvas = GetComponent<CanvasController>(); canvas && canvas->mtc.corte) {
            engine::SceneObject& corte = canvas->mtc.corte->sceneObject();
            // Equal flags mean the button is in the wrong state, so SetActive runs only on a
            // change. This precedes the early return, so it also happens after a crash.
            if (corte.activeSelf() == own->isBike) corte.SetActive(!own->isBike);
        }
    if (!show) return;
    if (speedText) speedText->text = SpeedText(own->rb ? own->rb->velocity().Magnitude() : 0.0f);
    if (gearText) {
        if (gearText->sceneObject().activeSelf() == own->isBike) gearText->sceneObject().SetActive(!own->isBike);
        gearText->text = GearText(own->engineSettings.currentGear);
    }
}

void RidingHud::Fields(engine::FieldList<RidingHud>& f) {
    f("panel", &RidingHud::panel);
    f("speedText", &RidingHud::speedText);
    f("gearText", &RidingHud::gearText);
}

ENGINE_COMPONENT(RidingHud);
