#pragma once
#include <vector>

#include "engine/core/Ref.h"
#include "engine/core/Transform.h"
#include "engine/net/NetworkedComponent.h"

// A rider's hand: while a trick lets go of the bar, its fingers are straightened over the animated grip.
class HandController : public engine::NetworkedComponent {
public:
    std::vector<engine::Ref<engine::Transform>> fingers;  ///< every descendant of the hand, depth-first
    bool isHandOpen = false;                              ///< set by tricks

    /// Appends root and then every descendant of it, depth-first in child order.
    void GetFingers(engine::Transform* root);
    /// Straightens every finger (local rotation identity).
    void OpenHands();

    const char* TypeName() const override { return "HandController"; }
    void OnStart() override;
    void OnAfterAnimation() override;

    static void Fields(engine::FieldList<HandController>& f) { f("isHandOpen", &HandController::isHandOpen); }
};
