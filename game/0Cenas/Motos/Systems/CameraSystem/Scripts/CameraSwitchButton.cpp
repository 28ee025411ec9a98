/*
 * Hooks the button on this object to the scene's camera controller, so that each click steps the
 * view to its next mode.
 */
#include "game/0Cenas/Motos/Systems/CameraSystem/Scripts/CameraSwitchButton.h"

#include "engine/core/World.h"
#include "engine/ui/Button.h"
#include "game/0Cenas/Motos/Systems/CameraSystem/Scripts/CameraController.h"

void CameraSwitchButton::OnStart() {
    auto* button = GetComponent<engine::Button>();
    if (!button) {
        world().log().Error("CameraSwitchButton on '" + name() + "' has no button");
        return;
    }
    // The controller is looked up at each click, so one that appears later still works and a click
    // without one does nothing.
    button->onClick.AddListener([this] {
        if (auto* cc = world().FindObjectOfType<CameraController>(true)) cc->ChangeCamera();
    });
}

ENGINE_COMPONENT(CameraSwitchButton);
