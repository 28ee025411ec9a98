/*
 * Holds the Vector3 operations that need branches for degenerate input: angles, projections,
 * stepping, clamping and spherical interpolation. They are static and keep no state, and near-zero
 * lengths are caught before a division.
 */
#include "engine/core/Vector3.h"

#include <algorithm>

#include "engine/core/MathFunctions.h"

namespace engine {

float Vector3::Angle(const Vector3& from, const Vector3& to) {
    float denom = std::sqrt(from.SqrMagnitude() * to.SqrMagnitude());
    // A zero-length direction has no angle, so 0 is returned.
    if (denom < 1e-15f) return 0.0f;
    // Rounding can push the cosine just past 1, where acos would return NaN.
    float d = std::clamp(Dot(from, to) / denom, -1.0f, 1.0f);
    return std::acos(d) * math::Rad2Deg;
}

float Vector3::SignedAngle(const Vector3& from, const Vector3& to, const Vector3& axis) {
    float a = Angle(from, to);
    float s = Dot(axis, Cross(from, to));
    // The cross product supplies the sign: right to up is +90 about forward and -90 about back.
    return s < 0 ? -a : a;
}

Vector3 Vector3::Project(const Vector3& v, const Vector3& n) {
    float sq = n.SqrMagnitude();
    if (sq < 1e-15f) return zero();
    return n * (Dot(v, n) / sq);
}

Vector3 Vector3::ProjectOnPlane(const Vector3& v, const Vector3& n) { return v - Project(v, n); }

Vector3 Vector3::MoveTowards(const Vector3& current, const Vector3& target, float maxDistanceDelta) {
    Vector3 d = target - current;
    float sq = d.SqrMagnitude();
    // Returning target itself avoids overshoot and, at zero distance, a division by zero. A
    // negative delta moves away from target.
    if (sq == 0 || (maxDistanceDelta >= 0 && sq <= maxDistanceDelta * maxDistanceDelta)) return target;
    return current + d / std::sqrt(sq) * maxDistanceDelta;
}

Vector3 Vector3::ClampMagnitude(const Vector3& v, float maxLength) {
    float sq = v.SqrMagnitude();
    if (sq > maxLength * maxLength) return v / std::sqrt(sq) * maxLength;
    return v;
}

Vector3 Vector3::Slerp(const Vector3& a, const Vector3& b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    float ma = a.Magnitude(), mb = b.Magnitude();
    if (ma < 1e-6f || mb < 1e-6f) return Lerp(a, b, t);
    Vector3 na = a / ma, nb = b / mb;
    float d = std::clamp(Dot(na, nb), -1.0f, 1.0f);
    float theta = std::acos(d) * t;
    // Part of nb perpendicular to na; na and rel span the plane of the turn.
    Vector3 rel = nb - na * d;
    float relMag = rel.Magnitude();
    if (relMag < 1e-6f) {
        if (d > 0) return Lerp(a, b, t);
        // Opposite: turn about any perpendicular axis.
        Vector3 axis = Cross(na, std::fabs(na.x) < 0.9f ? right() : up()).Normalized();
        rel = axis;
    } else {
        rel = rel / relMag;
    }
    Vector3 dir = na * std::cos(theta) + rel * std::sin(theta);
    // Halfway from (1, 0, 0) to (0, 3, 0) the direction is 45 degrees and the length 2, about
    // (1.41, 1.41, 0).
    return dir * (ma + (mb - ma) * t);
}

}  // namespace engine
