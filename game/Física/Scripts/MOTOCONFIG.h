#pragma once
#include "engine/core/FieldList.h"

// Wheelie tuning.
struct MOTOCONFIG {
    float WheelieBrakeForce = 5;           ///< scale of the nose-down torque when braking on a wheelie
    float WheelieMultiplier = 5;           ///< scale of the nose-up torque while the wheelie input is held
    float WheelieDrag = 15;                ///< angular drag of the body while the wheelie input is held
    float wheelieAngularMultiplier = 90;   ///< scale of the yaw torque from steering on a wheelie

    static void Fields(engine::FieldList<MOTOCONFIG>& f) {
        f("WheelieBrakeForce", &MOTOCONFIG::WheelieBrakeForce);
        f("WheelieMultiplier", &MOTOCONFIG::WheelieMultiplier);
        f("WheelieDrag", &MOTOCONFIG::WheelieDrag);
        f("wheelieAngularMultiplier", &MOTOCONFIG::wheelieAngularMultiplier);
    }
};
