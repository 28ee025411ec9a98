#pragma once
#include "engine/core/Component.h"
#include "engine/physics/PhysicsDefaults.h"

namespace engine {

/// How two surfaces combine a value; when they differ, Maximum beats Multiply beats Minimum beats Average.
enum class PhysicsMaterialCombine { Average = 0, Minimum = 1, Multiply = 2, Maximum = 3 };

/// Surface of the colliders that refer to it. Its values are read at every step, so a change takes effect
/// at the next step (the tyre code writes them every step).
class PhysicsMaterial : public Component {
public:
    float staticFriction = physics_defaults::kStaticFriction;    ///< friction while the surfaces hardly slide
    float dynamicFriction = physics_defaults::kDynamicFriction;  ///< friction while they slide
    float bounciness = physics_defaults::kBounciness;            ///< 0 no bounce .. 1 keeps the approach speed
    PhysicsMaterialCombine frictionCombine = PhysicsMaterialCombine::Average;
    PhysicsMaterialCombine bounceCombine = PhysicsMaterialCombine::Average;
    /// N/m; 0 is rigid. How a tyre gives where it meets the edge or corner of a box (a kerb, a step): such a
    /// contact pushes back as a spring of this stiffness with `edgeDamping` (N·s/m) instead of stopping the
    /// approach within the step. Contacts on a box's flat faces stay rigid.
    float edgeStiffness = 0;
    float edgeDamping = 0;  ///< N·s/m, with `edgeStiffness`

    static void Fields(FieldList<PhysicsMaterial>& f) {
        f("staticFriction", &PhysicsMaterial::staticFriction)("dynamicFriction", &PhysicsMaterial::dynamicFriction)(
            "bounciness", &PhysicsMaterial::bounciness)("frictionCombine", &PhysicsMaterial::frictionCombine)(
            "bounceCombine", &PhysicsMaterial::bounceCombine)("edgeStiffness", &PhysicsMaterial::edgeStiffness)(
            "edgeDamping", &PhysicsMaterial::edgeDamping);
    }
};

}  // namespace engine
