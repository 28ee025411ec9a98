#pragma once
#include "engine/core/FieldList.h"
#include "engine/core/Ref.h"
#include "engine/ui/Joystick.h"
#include "game/Física/Scripts/MobileButtonHandler.h"

// The controls of the scene's control canvas.
struct MotoControllerCanvas {
    engine::Ref<MobileButtonHandler> forward;   ///< throttle
    engine::Ref<MobileButtonHandler> backward;  ///< brake / reverse
    engine::Ref<MobileButtonHandler> left;      ///< steer left
    engine::Ref<MobileButtonHandler> right;     ///< steer right
    engine::Ref<MobileButtonHandler> corte;     ///< engine cut (read by the engine sound)
    engine::Ref<MobileButtonHandler> wheelie;   ///< wheelie (also opens the throttle)
    engine::Ref<engine::Joystick> joystick;     ///< on-screen stick

    static void Fields(engine::FieldList<MotoControllerCanvas>& f) {
        f("forward", &MotoControllerCanvas::forward);
        f("backward", &MotoControllerCanvas::backward);
        f("left", &MotoControllerCanvas::left);
        f("right", &MotoControllerCanvas::right);
        f("corte", &MotoControllerCanvas::corte);
        f("wheelie", &MotoControllerCanvas::wheelie);
        f("joystick", &MotoControllerCanvas::joystick);
    }
};
