#pragma once
#include "engine/anim/RigConstraint.h"

namespace engine {

/// Bends a root–mid–tip chain (thigh–shin–foot, upper arm–forearm–hand) so that the tip reaches `target`,
/// bending towards `hint` when one is set; the tip also takes the target's rotation.
class TwoBoneIKConstraint : public RigConstraint {
public:
    Ref<SceneObject> root;               ///< first bone of the chain
    Ref<SceneObject> mid;                ///< middle joint
    Ref<SceneObject> tip;                ///< end of the chain
    Ref<SceneObject> target;             ///< where the tip goes
    Ref<SceneObject> hint;               ///< optional: the side the middle joint bends to
    float targetPositionWeight = 1;      ///< share of the target's position, 0..1
    float targetRotationWeight = 1;      ///< share of the target's rotation, 0..1
    float hintWeight = 1;                ///< share of the hint's bend plane, 0..1

    void Evaluate(float effectiveWeight) override;

    static void Fields(FieldList<TwoBoneIKConstraint>& f);
};

}  // namespace engine
