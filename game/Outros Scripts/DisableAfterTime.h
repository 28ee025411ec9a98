#pragma once
#include "engine/core/Component.h"
#include "engine/core/Routine.h"

// Hides its own object a while after each time it is shown, counting real time (not slowed by the time scale).
class DisableAfterTime : public engine::Component {
public:
    float timeToDisable = 1;   ///< real seconds before the object hides itself

    void OnEnable() override;

    static void Fields(engine::FieldList<DisableAfterTime>& f) { f("timeToDisable", &DisableAfterTime::timeToDisable); }

private:
    engine::Routine HideLater();
};
