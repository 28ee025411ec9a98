/*
 * Gathers the transforms below the hand at start, leaving out the hand itself, and resets their
 * rotations while isHandOpen is set.
 */
#include "game/0Cenas/Motos/Systems/Manobras/Scripts/HandController.h"

#include "engine/core/SceneObject.h"

void HandController::OnStart() {
    fingers.clear();
    for (engine::Transform* child : transform().children()) GetFingers(child);
}

void HandController::GetFingers(engine::Transform* root) {
    if (!root) return;
    fingers.emplace_back(root);
    for (engine::Transform* child : root->children()) GetFingers(child);
}

void HandController::OpenHands() {
    for (auto& f : fingers)
        if (f) f->SetLocalRotation(engine::Quaternion::Identity());
}

// Runs after the animation has posed the fingers; set any earlier, the straight pose would be
// overwritten by the grip.
void HandController::OnAfterAnimation() {
    if (isHandOpen) OpenHands();
}

ENGINE_COMPONENT(HandController);
