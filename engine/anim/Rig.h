#pragma once
#include <vector>

#include "engine/core/Component.h"

namespace engine {

class RigConstraint;

/// A set of constraints evaluated together: every enabled constraint on this object and below it,
/// depth-first in child order, each with weight `weight × constraint.weight`.
class Rig : public Component {
public:
    float weight = 1;   ///< overall weight of the rig, 0..1; 0 leaves the animated pose untouched

    /// Called by the animation system once per frame after all animators.
    void Evaluate();

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    static void Fields(FieldList<Rig>& f);
};

}  // namespace engine
