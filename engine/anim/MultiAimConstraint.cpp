/*
 * Swings an object in world space until its chosen local axis faces the weighted mean of several
 * points, then applies that turn by the effective weight. It works from the rotation the object
 * has at the call, and returns without touching it when no direction can be formed.
 */
#include "engine/anim/MultiAimConstraint.h"

#include "engine/core/Component.h"

namespace engine {

void MultiAimConstraint::Fields(FieldList<MultiAimConstraint>& f) {
    f.Base<RigConstraint>();
    f("constrainedObject", &MultiAimConstraint::constrainedObject);
    f("sourceObjects", &MultiAimConstraint::sourceObjects);
    f("aimAxis", &MultiAimConstraint::aimAxis);
    f("maxAngle", &MultiAimConstraint::maxAngle);
}

void MultiAimConstraint::Evaluate(float w) {
    SceneObject* co = constrainedObject.get();
    if (!co || aimAxis.SqrMagnitude() < 1e-12f) return;
    Transform& ct = co->transform();
    Vector3 point = Vector3::zero();
    float total = 0;
    for (const WeightedTransform& s : sourceObjects) {
        SceneObject* so = s.object.get();
        float sw = math::Clamp01(s.weight);
        if (!so || sw <= 0) continue;
        // Weights are relative: x positions 0 and 3 with weights 1 and 0.5 give 1.5 / 1.5 = 1.
        point = point + so->transform().position() * sw;
        total += sw;
    }
    if (total <= 0) return;
    Vector3 toPoint = point / total - ct.position();
    // A point on the object itself gives no direction to normalise.
    if (toPoint.SqrMagnitude() < 1e-12f) return;
    Quaternion current = ct.rotation();
    Vector3 aim = current * aimAxis.Normalized();
    Quaternion turn = Quaternion::FromToRotation(aim, toPoint.Normalized());
    // Limits the turn, not the final rotation: a needed 90 degrees with maxAngle 60 becomes 60.
    if (maxAngle < 180) turn = Quaternion::RotateTowards(Quaternion::Identity(), turn, maxAngle);
    ct.SetRotation(Quaternion::Slerp(current, (turn * current).Normalized(), w));
}

ENGINE_COMPONENT(MultiAimConstraint);

}  // namespace engine
