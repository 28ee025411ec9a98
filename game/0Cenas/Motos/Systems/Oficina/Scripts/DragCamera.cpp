/*
 * Adds the first touch's horizontal movement between physics steps to the orbit rig's x axis.
 */
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/DragCamera.h"

#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/OficinaController.h"

ENGINE_COMPONENT(DragCamera);

using namespace engine;

void DragCamera::OnPhysicsStep() {
    const InputState& in = Input::Of(world());
    if (in.touchCount() == 0) {
        // Forgetting the position on release keeps the next touch from turning the camera by the
        // gap between the two touches.
        lastX.reset();
        return;
    }
    const float x = in.GetTouch(0).position.x;
    const int third = in.screenWidth() / 3;
    if (x < float(third) || x > float(2 * third)) return;
    // The first step of a drag only records x; a later move from 500 to 510 adds 10 * 0.3 = 3 to
    // the axis.
    if (lastX)
        if (OrbitRig* rig = OficinaController::CMFreelook.get(world()).get()) rig->xAxisValue += (x - *lastX) * kTurnPerPixel;
    lastX = x;
}
