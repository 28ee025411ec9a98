#pragma once
#include <vector>

#include "engine/anim/RigConstraint.h"

namespace engine {

/// Moves `constrainedObject` as if it were a child of its sources: the weighted blend of the sources' poses,
/// each with the offset the object had from it when the constraint first ran (`maintainOffset`).
class MultiParentConstraint : public RigConstraint {
public:
    Ref<SceneObject> constrainedObject;          ///< the driven object (usually a bone)
    std::vector<WeightedTransform> sourceObjects;///< the parents it follows
    bool maintainOffset = true;                  ///< keep the first-run offset from each source
    bool constrainPosition = true;               ///< follow the sources' positions
    bool constrainRotation = true;               ///< follow the sources' rotations

    void Evaluate(float effectiveWeight) override;

    static void Fields(FieldList<MultiParentConstraint>& f);

private:
    struct Offset { Vector3 position; Quaternion rotation; };
    std::vector<Offset> offsets_;
    bool hasOffsets_ = false;
};

}  // namespace engine
