#pragma once
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"

// Marks where a rider or a crash figure keeps its first-person camera object.
class CameraHolder : public engine::Component {
public:
    engine::Ref<engine::SceneObject> camera;   ///< the first-person camera object

    static void Fields(engine::FieldList<CameraHolder>& f) { f("camera", &CameraHolder::camera); }
};
