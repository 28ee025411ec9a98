#pragma once
#include "engine/core/FieldList.h"

// How the vehicle behaves off the ground.
struct AirTimeSettings {
    bool freestyle = false;                ///< false: orientation written every step; true: eased, with stunts in the air
    float airTimeRotationSensitivity = 0;  ///< scale of the pitch impulse the throttle gives in stunt mode
    float heightThreshold = 0.5f;          ///< probe distance (m, from 1 m above the body origin) that starts stunt mode
    float groundSnapSensitivity = 0;       ///< easing rate back to level (per second in the air, ×10 on the ground)

    static void Fields(engine::FieldList<AirTimeSettings>& f) {
        f("freestyle", &AirTimeSettings::freestyle);
        f("airTimeRotationSensitivity", &AirTimeSettings::airTimeRotationSensitivity);
        f("heightThreshold", &AirTimeSettings::heightThreshold);
        f("groundSnapSensitivity", &AirTimeSettings::groundSnapSensitivity);
    }
};
