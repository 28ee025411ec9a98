/*
 * Gives a button one signed value from two sources, the pointer taking precedence over the keys.
 */
#include "game/Física/Scripts/MobileButtonHandler.h"

#include "engine/core/World.h"
#include "engine/input/Input.h"

ENGINE_COMPONENT(MobileButtonHandler);

void MobileButtonHandler::PointerDown() {
    stop = true;
    buttonPressed = direction;
}

void MobileButtonHandler::PointerUp() {
    buttonPressed = 0;
    stop = false;
}

void MobileButtonHandler::OnFrame() {
    // Without this return the next frame would overwrite the touch with the state of the keys.
    if (stop) return;
    const bool held = (buttonPress != 0 && engine::Input::Of(world()).GetKey(buttonPress)) ||
                      (buttonPressAlt != 0 && engine::Input::Of(world()).GetKey(buttonPressAlt));
    buttonPressed = held ? direction : 0;
}
