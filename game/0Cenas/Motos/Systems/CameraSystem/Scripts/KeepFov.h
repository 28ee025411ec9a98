#pragma once
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/render/Camera.h"

// Copies one camera's field of view to another every frame.
class KeepFov : public engine::Component {
public:
    engine::Ref<engine::Camera> thisCamera;     ///< the camera that is set
    engine::Ref<engine::Camera> cameraToKeep;   ///< the camera whose field of view is copied

    void OnFrame() override {
        if (thisCamera && cameraToKeep) thisCamera->fieldOfView = cameraToKeep->fieldOfView;
    }

    static void Fields(engine::FieldList<KeepFov>& f) {
        f("thisCamera", &KeepFov::thisCamera);
        f("cameraToKeep", &KeepFov::cameraToKeep);
    }
};
