/*
 * Pointer events and polled keys both write buttonPressed; stop gives the pointer precedence until
 * it lifts or slides off.
 */
#include "game/Física/Scripts/MobileButtonHandler.h"

#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/ui/UiSystem.h"

ENGINE_COMPONENT(MobileButtonHandler);

void MobileButtonHandler::PointerDown() {
    stop = true;
    buttonPressed = direction;
}

void MobileButtonHandler::PointerUp() {
    buttonPressed = 0;
    stop = false;
}

bool MobileButtonHandler::OnDrag(const engine::PointerEvent& e) {
    // A slide-off clears stop, so dragging back on does not press again.
    if (stop)
        if (engine::UiSystem* ui = engine::UiSystem::Of(world()); ui && ui->TargetAt(e.position) != &sceneObject()) PointerUp();
    return true;
}

void MobileButtonHandler::OnFrame() {
    // Otherwise an idle keyboard would reset a touched button to 0 on the next frame.
    if (stop) return;
    const bool held = (buttonPress != 0 && engine::Input::Of(world()).GetKey(buttonPress)) ||
                      (buttonPressAlt != 0 && engine::Input::Of(world()).GetKey(buttonPressAlt));
    buttonPressed = held ? direction : 0;
}
