#pragma once
#include "engine/core/FieldList.h"
#include "engine/core/Math.h"
#include "engine/core/Ref.h"
#include "engine/physics/PhysicsMaterial.h"

// Tyre grip: the friction pairs are written into the wheel materials every step, and their sums decide how much
// sideways slide of each wheel survives a step.
struct WheelFrictionSettings {
    engine::Ref<engine::PhysicsMaterial> fPhysicMaterial;  ///< material of the front wheel collider(s)
    engine::Ref<engine::PhysicsMaterial> rPhysicMaterial;  ///< material of the rear wheel collider
    engine::Vector2 fFriction{1, 1};                       ///< front: x static, y dynamic friction
    engine::Vector2 rFriction{1, 1};                       ///< rear: x static, y dynamic friction
    float rollingResistance = 0;                           ///< m/s² the tyres take off the frame's rolling speed

    static void Fields(engine::FieldList<WheelFrictionSettings>& f) {
        f("fPhysicMaterial", &WheelFrictionSettings::fPhysicMaterial);
        f("rPhysicMaterial", &WheelFrictionSettings::rPhysicMaterial);
        f("fFriction", &WheelFrictionSettings::fFriction);
        f("rFriction", &WheelFrictionSettings::rFriction);
        f("rollingResistance", &WheelFrictionSettings::rollingResistance);
    }
};
