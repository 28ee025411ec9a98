/*
 * Starts a routine at each enable that waits in game time, then deactivates its object.
 */
#include "game/Outros Scripts/DisableAndEnable.h"

#include "engine/core/World.h"

ENGINE_COMPONENT(DisableAndEnable);

void DisableAndEnable::OnEnable() { StartRoutine(HideLater()); }

engine::Routine DisableAndEnable::HideLater() {
    co_await engine::WaitSeconds(time);
    sceneObject().SetActive(false);
}
