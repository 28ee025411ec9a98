/*
 * Makes an object follow several sources at once, as a weighted blend of where each source would
 * carry it. The first Evaluate records one offset per source, and later calls apply those offsets
 * to the sources' current poses. Offsets pair with sources by index, so the order of the list
 * matters after that first run.
 */
#include "engine/anim/MultiParentConstraint.h"

#include "engine/core/Component.h"

namespace engine {

void MultiParentConstraint::Fields(FieldList<MultiParentConstraint>& f) {
    f.Base<RigConstraint>();
    f("constrainedObject", &MultiParentConstraint::constrainedObject);
    f("sourceObjects", &MultiParentConstraint::sourceObjects);
    f("maintainOffset", &MultiParentConstraint::maintainOffset);
    f("constrainPosition", &MultiParentConstraint::constrainPosition);
    f("constrainRotation", &MultiParentConstraint::constrainRotation);
}

void MultiParentConstraint::Evaluate(float w) {
    SceneObject* co = constrainedObject.get();
    if (!co) return;
    Transform& ct = co->transform();
    if (!hasOffsets_) {
        hasOffsets_ = true;
        offsets_.clear();
        for (const WeightedTransform& s : sourceObjects) {
            Offset o{Vector3::zero(), Quaternion::Identity()};
            if (SceneObject* so = s.object.get(); so && maintainOffset) {
                Quaternion inv = Quaternion::Inverse(so->transform().rotation());
                // Stored in the source's rotated frame, so the offset turns with it. Unrotated
                // source at (1,0,0) and object at (1,2,0) give (0,2,0); with the source moved to
                // (5,0,0) the object goes to (5,2,0).
                o.position = inv * (ct.position() - so->transform().position());
                o.rotation = inv * ct.rotation();
            }
            offsets_.push_back(o);
        }
    }
    Vector3 position = Vector3::zero();
    Quaternion rotation = Quaternion::Identity();
    float total = 0;
    // A source added after the offsets were recorded has none, so the loop stops at the shorter
    // list.
    for (std::size_t i = 0; i < sourceObjects.size() && i < offsets_.size(); ++i) {
        SceneObject* so = sourceObjects[i].object.get();
        float sw = math::Clamp01(sourceObjects[i].weight);
        if (!so || sw <= 0) continue;
        Transform& st = so->transform();
        Vector3 p = st.position() + st.rotation() * offsets_[i].position;
        Quaternion r = st.rotation() * offsets_[i].rotation;
        // Must come before the blend, which divides by the new total. Weights 1, 1 and 0.5 give
        // factors 1/2 and 0.5/2.5 = 0.2, leaving the first source 0.5 × 0.8 = 0.4, its due share
        // of 1/2.5.
        total += sw;
        position = position + p * sw;
        // Incremental normalised blend keeps each source's share equal to its weight.
        rotation = total == sw ? r : Quaternion::Lerp(rotation, r, sw / total);
    }
    if (total <= 0) return;
    position = position / total;
    if (constrainPosition) ct.SetPosition(Vector3::Lerp(ct.position(), position, w));
    if (constrainRotation) ct.SetRotation(Quaternion::Slerp(ct.rotation(), rotation, w));
}

ENGINE_COMPONENT(MultiParentConstraint);

}  // namespace engine
