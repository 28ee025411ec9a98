/*
 * Applies angle as yaw each frame, keeping pitch and roll, then advances it for the next.
 */
#include "game/Outros Scripts/RotateInYAxis.h"

#include "engine/core/World.h"

ENGINE_COMPONENT(RotateInYAxis);

void RotateInYAxis::OnFrame() {
    const engine::Vector3 e = transform().eulerAngles();
    transform().SetEulerAngles({e.x, angle, e.z});
    angle += world().time().deltaTime * rotationsPerSecond * 6.2831853f;
}
