#pragma once
#include "engine/core/Component.h"

// Spins its object about the vertical axis. The yaw grows by frame time × rotationsPerSecond × 2π and is used in
// degrees, so a rate of 1 turns the object by about 6.28 degrees per second.
class RotateInYAxis : public engine::Component {
public:
    float rotationsPerSecond = 1;   ///< spin rate factor
    float angle = 0;                ///< current yaw (deg)

    void OnFrame() override;

    static void Fields(engine::FieldList<RotateInYAxis>& f) {
        f("rotationsPerSecond", &RotateInYAxis::rotationsPerSecond);
        f("angle", &RotateInYAxis::angle);
    }
};
