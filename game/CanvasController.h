#pragma once
#include "engine/core/Component.h"
#include "engine/core/FieldList.h"
#include "game/Física/Scripts/MotoControllerCanvas.h"

// The world scene's control canvas: where each vehicle's touch controls find the buttons and the stick.
class CanvasController : public engine::Component {
public:
    MotoControllerCanvas mtc;  ///< the canvas controls

    static void Fields(engine::FieldList<CanvasController>& f) { f("mtc", &CanvasController::mtc); }
};
