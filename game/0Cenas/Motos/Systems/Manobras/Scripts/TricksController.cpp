/*
 * Turns the replicated trick index into one active trick object. OnStart subscribes to changes and
 * applies the current value, OnChange does the switching, and OnDestroy ends the subscription.
 */
#include "game/0Cenas/Motos/Systems/Manobras/Scripts/TricksController.h"

#include <string>

#include "engine/core/World.h"
#include "game/0Cenas/Motos/Systems/Manobras/Scripts/Trick.h"

void TricksController::OnStart() {
    callbackId_ = Active.OnValueChanged([this](int32_t last, int32_t curr) { OnChange(last, curr); });
    for (auto& t : tricks)
        if (t) t->sceneObject().SetActive(false);
    // A value set before the subscription has raised no callback here, so it is applied by hand.
    OnChange(-1, Active.Value());
}

void TricksController::OnDestroy() {
    if (callbackId_) Active.RemoveOnValueChanged(callbackId_);
    callbackId_ = 0;
}

void TricksController::OnChange(int32_t, int32_t curr) {
    // Everything is switched off first, so -1 or an invalid index leaves no trick active.
    for (auto& t : tricks)
        if (t) t->sceneObject().SetActive(false);
    if (curr == -1) return;
    if (curr < 0 || size_t(curr) >= tricks.size() || !tricks[size_t(curr)]) {
        world().log().Error("TricksController on '" + name() + "': no trick " + std::to_string(curr));
        return;
    }
    tricks[size_t(curr)]->sceneObject().SetActive(true);
}

ENGINE_COMPONENT(TricksController);

void TricksController::Fields(engine::FieldList<TricksController>& f) { f("tricks", &TricksController::tricks); }
