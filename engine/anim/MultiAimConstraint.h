#pragma once
#include <vector>

#include "engine/anim/RigConstraint.h"

namespace engine {

/// Turns `constrainedObject` so that its local `aimAxis` points at the weighted average of its sources'
/// positions (a head looking at a point, a lamp following a target).
class MultiAimConstraint : public RigConstraint {
public:
    Ref<SceneObject> constrainedObject;           ///< the driven object (usually a bone)
    std::vector<WeightedTransform> sourceObjects; ///< the points looked at
    Vector3 aimAxis{0, 0, 1};                     ///< the object's local axis that is aimed
    float maxAngle = 180;                         ///< degrees the object may turn away from its animated aim

    void Evaluate(float effectiveWeight) override;

    static void Fields(FieldList<MultiAimConstraint>& f);
};

}  // namespace engine
