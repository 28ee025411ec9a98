/*
 * Solves a two-segment chain analytically in world space. Evaluate measures the current pose,
 * works out by the law of cosines how far the root and middle angles must change, and swings the
 * chain towards the target. It then turns the chain about the line from root to tip to face the
 * hint, and sets the tip's rotation last because the earlier steps carry the tip along.
 */
#include "engine/anim/TwoBoneIKConstraint.h"

#include <cmath>

#include "engine/core/Component.h"

namespace engine {

void TwoBoneIKConstraint::Fields(FieldList<TwoBoneIKConstraint>& f) {
    f.Base<RigConstraint>();
    f("root", &TwoBoneIKConstraint::root);
    f("mid", &TwoBoneIKConstraint::mid);
    f("tip", &TwoBoneIKConstraint::tip);
    f("target", &TwoBoneIKConstraint::target);
    f("hint", &TwoBoneIKConstraint::hint);
    f("targetPositionWeight", &TwoBoneIKConstraint::targetPositionWeight);
    f("targetRotationWeight", &TwoBoneIKConstraint::targetRotationWeight);
    f("hintWeight", &TwoBoneIKConstraint::hintWeight);
}

namespace {

// Angle in radians between two vectors; 0 when either is degenerate.
float AngleRad(Vector3 a, Vector3 b) {
    float d = a.Magnitude() * b.Magnitude();
    if (d < 1e-12f) return 0;
    // Rounding can push the quotient slightly past 1, where acos would return NaN.
    return std::acos(math::Clamp(Vector3::Dot(a, b) / d, -1.0f, 1.0f));
}

// Any unit vector perpendicular to v.
Vector3 Perpendicular(Vector3 v) {
    Vector3 c = Vector3::Cross(v, Vector3::up());
    // The cross product with up vanishes when v is vertical, so another axis is used.
    if (c.SqrMagnitude() < 1e-8f) c = Vector3::Cross(v, Vector3::right());
    return c.Normalized();
}

}  // namespace

void TwoBoneIKConstraint::Evaluate(float w) {
    SceneObject* ro = root.get();
    SceneObject* mo = mid.get();
    SceneObject* to = tip.get();
    SceneObject* go = target.get();
    if (!ro || !mo || !to || !go) return;
    Transform& rt = ro->transform();
    Transform& mt = mo->transform();
    Transform& tt = to->transform();

    Vector3 a = rt.position();
    Vector3 b = mt.position();
    Vector3 c = tt.position();
    Quaternion tipRotation = tt.rotation();
    // The weight moves the goal, not the solved angles: at 0.5 the chain is solved for the point
    // halfway between the current tip and the target.
    Vector3 t = Vector3::Lerp(c, go->transform().position(), w * math::Clamp01(targetPositionWeight));

    float lab = (b - a).Magnitude();
    float lcb = (b - c).Magnitude();
    if (lab < 1e-6f || lcb < 1e-6f) return;
    const float eps = 1e-4f;
    // Keeps the reach just short of full length. Two 0.4 segments with a target 1.0 away use
    // 0.79992, so the chain stays slightly bent and the divisions below never see zero.
    float lat = math::Clamp((t - a).Magnitude(), eps, (lab + lcb) * (1 - eps));

    // Law of cosines: the angles at the root and at the middle joint that put the tip at distance lat.
    float acAb0 = AngleRad(c - a, b - a);
    float baBc0 = AngleRad(a - b, c - b);
    float acAt0 = AngleRad(c - a, t - a);
    // With lab 3, lcb 4 and lat 5 this is acos(-18 / -30) = acos(0.6), about 53 degrees, and the
    // middle angle below is acos(0) = 90 degrees.
    float acAb1 = std::acos(math::Clamp((lcb * lcb - lab * lab - lat * lat) / (-2 * lab * lat), -1.0f, 1.0f));
    float baBc1 = std::acos(math::Clamp((lat * lat - lab * lab - lcb * lcb) / (-2 * lab * lcb), -1.0f, 1.0f));

    Vector3 bendAxis = Vector3::Cross(c - a, b - a);
    if (bendAxis.SqrMagnitude() < 1e-10f) {
        // A straight chain has no bend plane of its own; take the hint's, or any.
        SceneObject* h = hint.get();
        bendAxis = h ? Vector3::Cross(c - a, h->transform().position() - a) : Vector3{};
        if (bendAxis.SqrMagnitude() < 1e-10f) bendAxis = Perpendicular(c - a);
    }
    bendAxis = bendAxis.Normalized();
    Vector3 reachAxis = Vector3::Cross(c - a, t - a);
    Quaternion reach = Quaternion::Identity();
    // When root, tip and target are in line the axis has no length, and reach stays identity.
    if (reachAxis.SqrMagnitude() > 1e-12f) reach = Quaternion::AngleAxis(acAt0 * math::Rad2Deg, reachAxis.Normalized());

    Quaternion r0 = Quaternion::AngleAxis((acAb1 - acAb0) * math::Rad2Deg, bendAxis);
    // Only the difference is applied: a middle joint now at 120 degrees that needs 90 turns by
    // -30.
    Quaternion r1 = Quaternion::AngleAxis((baBc1 - baBc0) * math::Rad2Deg, bendAxis);
    Quaternion rootRotation = rt.rotation();
    Quaternion midRotation = mt.rotation();
    rt.SetRotation((reach * r0 * rootRotation).Normalized());
    // Built from the rotation read before the root moved, so it must include the root's turn,
    // reach * r0, as well as its own r1.
    mt.SetRotation((reach * r0 * r1 * midRotation).Normalized());

    // Turn the solved chain about the root–target line so the middle joint points at the hint.
    if (SceneObject* h = hint.get(); h && hintWeight > 0) {
        Vector3 at = tt.position() - a;
        if (at.SqrMagnitude() > 1e-10f) {
            Vector3 axis = at.Normalized();
            Vector3 ab = Vector3::ProjectOnPlane(mt.position() - a, axis);
            Vector3 ah = Vector3::ProjectOnPlane(h->transform().position() - a, axis);
            // A straight chain, or a hint on the line itself, has no side to compare.
            if (ab.SqrMagnitude() > 1e-10f && ah.SqrMagnitude() > 1e-10f) {
                float angle = AngleRad(ab, ah) * math::Rad2Deg;
                // AngleRad is unsigned; the cross product against the axis tells which way to
                // turn.
                if (Vector3::Dot(Vector3::Cross(ab, ah), axis) < 0) angle = -angle;
                Quaternion turn = Quaternion::AngleAxis(angle * math::Clamp01(hintWeight) * w, axis);
                Quaternion midNow = mt.rotation();  // before the root turns it
                rt.SetRotation((turn * rt.rotation()).Normalized());
                mt.SetRotation((turn * midNow).Normalized());
            }
        }
    }

    float rotationShare = w * math::Clamp01(targetRotationWeight);
    // Starts from the rotation saved at the beginning, so even with a share of 0 this call is
    // needed to undo the turn inherited from the chain.
    tt.SetRotation(Quaternion::Slerp(tipRotation, go->transform().rotation(), rotationShare));
}

ENGINE_COMPONENT(TwoBoneIKConstraint);

}  // namespace engine
