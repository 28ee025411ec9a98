#pragma once
#include "engine/core/Component.h"
#include "engine/core/FieldList.h"
#include "engine/core/Ref.h"
#include "engine/ui/Joystick.h"
#include "game/Física/Scripts/MobileButtonHandler.h"

class MotoController;

// Turns the control canvas, every frame, into the input of the vehicle it sits on. Joystick mode: the stick steers,
// leans and (pulled down) asks for a wheelie; button mode: the buttons do everything. Only the owner's copy keeps it.
class MobileController0 : public engine::Component {
public:
    engine::Ref<MotoController> motoController;  ///< the controller on this object
    engine::Ref<MobileButtonHandler> forward, backward, left, right, wheelie;  ///< copied from the canvas at start
    engine::Ref<engine::Joystick> joystick;      ///< copied from the canvas at start
    bool isJoystick = false;                     ///< current mode: true = joystick

    /// Switches mode, shows the matching controls and stores "jm" (1 joystick, 0 buttons).
    void ChangeControllerMode(bool mode);
    /// Axis smoothing: raw = 2 × instruction; moves `axis` toward it (or sets it when isRaw) and returns it.
    float MobileInput(int instruction, float& axis, float sensitivity, float gravity, bool isRaw);

    void OnStart() override;
    void OnFrame() override;

    static void Fields(engine::FieldList<MobileController0>& f) { f("isJoystick", &MobileController0::isJoystick); }

private:
    void ApplyStoredModeOnce();
    bool modeApplied_ = false;
};
