#pragma once
#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"

namespace engine {


/// A source of a multi-source constraint: an object and its share of the blend.
struct WeightedTransform {
    Ref<SceneObject> object;   ///< source object
    float weight = 1;          ///< relative share, 0..1
    static void Fields(FieldList<WeightedTransform>& f);
};

/// Base of the rig constraints. A constraint sits on an object below a `Rig`; the rig evaluates it after the
/// animator with the weight `rig.weight × weight`.
class RigConstraint : public Component {
public:
    float weight = 1;   ///< blend of the constraint's result over the animated pose, 0..1

    /// Applies the constraint with the effective weight (already clamped to 0..1, above 0).
    virtual void Evaluate(float effectiveWeight) = 0;

    static void Fields(FieldList<RigConstraint>& f) { f("weight", &RigConstraint::weight); }
};

}  // namespace engine
