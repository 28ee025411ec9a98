#pragma once
#include <optional>

#include "engine/core/Component.h"

// Turns the workshop's orbit camera by a horizontal drag of the first finger in the middle third of the screen.
class DragCamera : public engine::Component {
public:
    std::optional<float> lastX;  ///< the first touch's x at the previous step (empty: no drag yet)
    static constexpr float kTurnPerPixel = 0.3f;

    void OnPhysicsStep() override;
    static void Fields(engine::FieldList<DragCamera>&) {}
};
