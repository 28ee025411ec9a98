#pragma once
#include "engine/core/Component.h"
#include "engine/core/FieldList.h"
#include "engine/core/Ref.h"
#include "engine/ui/Joystick.h"
#include "game/Física/Scripts/MobileButtonHandler.h"

class MotoController;

// The simple touch-control variant: holds the controls and a steering sensitivity but writes no input.
class MobileController : public engine::Component {
public:
    engine::Ref<engine::Joystick> joystick;      ///< on-screen stick
    float steerSpeed = 1;                        ///< steering sensitivity set from the settings
    engine::Ref<MotoController> motoController;  ///< set at start: the controller on this object
    engine::Ref<MobileButtonHandler> forward, backward, left, right, wheelie;  ///< the buttons

    /// Settings control: stores the steering sensitivity.
    void DefinirSensibilidade(float valor) { steerSpeed = valor; }

    void OnStart() override;

    static void Fields(engine::FieldList<MobileController>& f) {
        f("joystick", &MobileController::joystick);
        f("steerSpeed", &MobileController::steerSpeed);
        f("forward", &MobileController::forward);
        f("backward", &MobileController::backward);
        f("left", &MobileController::left);
        f("right", &MobileController::right);
        f("wheelie", &MobileController::wheelie);
    }
};
