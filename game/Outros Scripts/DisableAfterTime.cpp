/*
 * Starts a routine at each enable that waits timeToDisable real seconds, then deactivates its own
 * object.
 */
#include "game/Outros Scripts/DisableAfterTime.h"

#include "engine/core/World.h"

ENGINE_COMPONENT(DisableAfterTime);

void DisableAfterTime::OnEnable() { StartRoutine(HideLater()); }

engine::Routine DisableAfterTime::HideLater() {
    co_await engine::WaitRealSeconds(timeToDisable);
    sceneObject().SetActive(false);
}
