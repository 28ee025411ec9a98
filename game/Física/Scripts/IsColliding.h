#pragma once
#include "engine/core/Component.h"
#include "engine/core/FieldList.h"

// Reports whether the rear physics wheel touches anything; the bicycle drives only while it does.
class IsColliding : public engine::Component {
public:
    bool isColliding = false;  ///< true while contacts persist

    void OnContactStay(const engine::Contact&) override { isColliding = true; }
    /// The end of any one contact clears the flag until the next stay report sets it again.
    void OnContactEnd(const engine::Contact&) override { isColliding = false; }

    static void Fields(engine::FieldList<IsColliding>& f) { f("isColliding", &IsColliding::isColliding); }
};
