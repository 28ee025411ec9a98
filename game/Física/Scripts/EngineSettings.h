#pragma once
#include <cstdint>
#include "engine/core/Curve.h"
#include "engine/core/FieldList.h"

// Drive and gearing of a motor vehicle.
struct EngineSettings {
    int32_t numOfGears = 1;            ///< number of gears, at least 1
    float torque = 0;                  ///< drive torque on the rear wheel at full throttle (N·m)
    engine::Curve accelerationCurve;   ///< forward push (N) by gear ratio; also read at the throttle axis (-1..0) for braking
    float reversingSpeed = 0;          ///< below this speed (m/s) a held brake also reverses
    int32_t currentGear = 0;           ///< gear in effect; 0 during the 0.15 s cut of a gear change
    float gearRatio = 0;               ///< position within the current gear, 0..1

    static void Fields(engine::FieldList<EngineSettings>& f) {
        f("numOfGears", &EngineSettings::numOfGears);
        f("torque", &EngineSettings::torque);
        f("accelerationCurve", &EngineSettings::accelerationCurve);
        f("reversingSpeed", &EngineSettings::reversingSpeed);
        f("currentGear", &EngineSettings::currentGear);
        f("gearRatio", &EngineSettings::gearRatio);
    }
};
