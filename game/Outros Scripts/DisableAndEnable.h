#pragma once
#include "engine/core/Component.h"
#include "engine/core/Routine.h"

// Hides its own object a while after each time it is shown, counting game time; another component shows it again.
class DisableAndEnable : public engine::Component {
public:
    float time = 1;   ///< game seconds before the object hides itself

    void OnEnable() override;

    static void Fields(engine::FieldList<DisableAndEnable>& f) { f("time", &DisableAndEnable::time); }

private:
    engine::Routine HideLater();
};
