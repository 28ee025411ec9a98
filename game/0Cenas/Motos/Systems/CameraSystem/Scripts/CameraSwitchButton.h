#pragma once
#include "engine/core/Component.h"

// On the camera-switch button: each click steps the scene's camera controller to its next mode.
class CameraSwitchButton : public engine::Component {
public:
    void OnStart() override;
};
