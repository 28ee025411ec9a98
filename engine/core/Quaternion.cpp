/*
 * Builds, blends and takes apart rotations held as quaternions. Most results pass through
 * Normalized, which also turns a near-zero quaternion into the identity, so rounding does not pile
 * up and callers avoid dividing by zero. Since q and -q are the same rotation, the comparing and
 * blending methods first bring both onto the same side by the sign of their dot product.
 * RotateTowards rests on Angle and the slerp, and the slerp falls back to the lerp for close
 * inputs.
 */
#include "engine/core/Quaternion.h"

#include <algorithm>
#include <cmath>

#include "engine/core/MathFunctions.h"

namespace engine {

Quaternion Quaternion::Euler(float xDeg, float yDeg, float zDeg) {
    float hx = xDeg * math::Deg2Rad * 0.5f, hy = yDeg * math::Deg2Rad * 0.5f, hz = zDeg * math::Deg2Rad * 0.5f;
    Quaternion qx{std::sin(hx), 0, 0, std::cos(hx)};
    Quaternion qy{0, std::sin(hy), 0, std::cos(hy)};
    Quaternion qz{0, 0, std::sin(hz), std::cos(hz)};
    // The rightmost factor acts on a vector first, so the turn is about Z, then X, then Y.
    // EulerAngles reads its matrix elements for this same order, so change both together.
    return qy * qx * qz;
}

Quaternion Quaternion::AngleAxis(float angleDeg, const Vector3& axis) {
    Vector3 n = axis.Normalized();
    // A zero axis stays zero after normalising and names no direction, so the result is no
    // rotation.
    if (n.SqrMagnitude() == 0) return Identity();
    float h = angleDeg * math::Deg2Rad * 0.5f;
    float s = std::sin(h);
    return {n.x * s, n.y * s, n.z * s, std::cos(h)};
}

namespace {
Quaternion FromBasis(const Vector3& r, const Vector3& u, const Vector3& f) {
    // Columns r, u, f of a rotation matrix.
    float m00 = r.x, m01 = u.x, m02 = f.x;
    float m10 = r.y, m11 = u.y, m12 = f.y;
    float m20 = r.z, m21 = u.z, m22 = f.z;
    // The trace test and the branches pick a component that is safely away from zero, because the
    // others are divided by it. A half turn about Y has diagonal (-1, 1, -1) and trace -1, so the
    // m11 branch runs: s = sqrt(4) * 2 = 4 and y = 0.25 * 4 = 1.
    float tr = m00 + m11 + m22;
    Quaternion q;
    if (tr > 0) {
        float s = std::sqrt(tr + 1.0f) * 2;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        float s = std::sqrt(1.0f + m00 - m11 - m22) * 2;
        q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        float s = std::sqrt(1.0f + m11 - m00 - m22) * 2;
        q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        float s = std::sqrt(1.0f + m22 - m00 - m11) * 2;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    return q.Normalized();
}
}  // namespace

Quaternion Quaternion::LookRotation(const Vector3& forward, const Vector3& up) {
    Vector3 f = forward.Normalized();
    if (f.SqrMagnitude() == 0) return Identity();
    Vector3 r = Vector3::Cross(up, f);
    if (r.SqrMagnitude() < 1e-10f) {
        // up parallel to forward: any right-angle up will do.
        r = Vector3::Cross(std::fabs(f.y) < 0.99f ? Vector3::up() : Vector3::forward(), f);
        if (r.SqrMagnitude() < 1e-10f) r = Vector3::Cross(Vector3::right(), f);
    }
    r = r.Normalized();
    // f and r are unit length and at right angles, so u needs no normalising. It replaces the
    // caller's up, which may lean towards forward.
    Vector3 u = Vector3::Cross(f, r);
    return FromBasis(r, u, f);
}

Quaternion Quaternion::FromToRotation(const Vector3& from, const Vector3& to) {
    Vector3 a = from.Normalized(), b = to.Normalized();
    if (a.SqrMagnitude() == 0 || b.SqrMagnitude() == 0) return Identity();
    float d = std::clamp(Vector3::Dot(a, b), -1.0f, 1.0f);
    if (d > 0.999999f) return Identity();
    // Opposite vectors have a zero cross product, so a half turn about some perpendicular axis is
    // used. The test on a.x keeps the helper vector from being parallel to a.
    if (d < -0.999999f) {
        Vector3 axis = Vector3::Cross(a, std::fabs(a.x) < 0.9f ? Vector3::right() : Vector3::up());
        return AngleAxis(180.0f, axis);
    }
    Vector3 c = Vector3::Cross(a, b);
    // Normalising (a×b, 1 + a·b) yields the half-angle form without trigonometry. For vectors 90
    // degrees apart the length is sqrt(2), so w = 0.707 = cos 45°.
    Quaternion q{c.x, c.y, c.z, 1.0f + d};
    return q.Normalized();
}

float Quaternion::Angle(const Quaternion& a, const Quaternion& b) {
    float d = std::min(std::fabs(Dot(a.Normalized(), b.Normalized())), 1.0f);
    // Near 1 the arccosine magnifies rounding noise, so angles below about 0.16 degrees are
    // reported as exactly 0. RotateTowards tests for that 0 before it divides.
    return d > 1.0f - 1e-6f ? 0.0f : std::acos(d) * 2.0f * math::Rad2Deg;
}

Quaternion Quaternion::LerpUnclamped(const Quaternion& a, const Quaternion& b, float t) {
    float sign = Dot(a, b) < 0 ? -1.0f : 1.0f;
    Quaternion r{a.x + (b.x * sign - a.x) * t, a.y + (b.y * sign - a.y) * t, a.z + (b.z * sign - a.z) * t,
                 a.w + (b.w * sign - a.w) * t};
    return r.Normalized();
}

Quaternion Quaternion::Lerp(const Quaternion& a, const Quaternion& b, float t) {
    return LerpUnclamped(a, b, std::clamp(t, 0.0f, 1.0f));
}

Quaternion Quaternion::SlerpUnclamped(const Quaternion& a, const Quaternion& bIn, float t) {
    Quaternion b = bIn;
    float d = Dot(a, b);
    if (d < 0) {
        b = {-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    // For nearly equal rotations sin(theta) approaches zero and the weights below would lose
    // precision, while a normalised lerp is almost identical.
    if (d > 0.9995f) return LerpUnclamped(a, b, t);
    float theta = std::acos(std::min(d, 1.0f));
    float s = std::sin(theta);
    float wa = std::sin((1 - t) * theta) / s, wb = std::sin(t * theta) / s;
    return Quaternion{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb}.Normalized();
}

Quaternion Quaternion::Slerp(const Quaternion& a, const Quaternion& b, float t) {
    return SlerpUnclamped(a, b, std::clamp(t, 0.0f, 1.0f));
}

Quaternion Quaternion::RotateTowards(const Quaternion& from, const Quaternion& to, float maxDegreesDelta) {
    float angle = Angle(from, to);
    if (angle == 0.0f) return to;
    // Rotations 90 degrees apart with a step of 30 give t = 1/3. The cap at 1 prevents overshoot,
    // but there is no lower bound, so a negative step turns away from the target.
    return SlerpUnclamped(from, to, std::min(1.0f, maxDegreesDelta / angle));
}

Quaternion Quaternion::Normalized() const {
    float n = std::sqrt(x * x + y * y + z * z + w * w);
    if (n < 1e-12f) return Identity();
    return {x / n, y / n, z / n, w / n};
}

namespace {
float Wrap360(float deg) {
    float r = std::fmod(deg, 360.0f);
    if (r < 0) r += 360.0f;
    // Adding 360 to a tiny negative remainder can round to exactly 360, which must become 0 to
    // stay within [0, 360).
    if (r >= 360.0f) r -= 360.0f;
    return r;
}
}  // namespace

Vector3 Quaternion::EulerAngles() const {
    Quaternion q = Normalized();
    // Rotation matrix of q = Ry·Rx·Rz; the needed elements.
    float r12 = 2 * (q.y * q.z - q.w * q.x);
    float r10 = 2 * (q.x * q.y + q.w * q.z);
    float r11 = 1 - 2 * (q.x * q.x + q.z * q.z);
    float r02 = 2 * (q.x * q.z + q.w * q.y);
    float r22 = 1 - 2 * (q.x * q.x + q.y * q.y);
    float sx = std::clamp(-r12, -1.0f, 1.0f);
    float ex, ey, ez;
    // Here cos(x) is almost zero, and r02, r22, r10 and r11 all carry that factor, so their
    // arctangents would be noise. Only the combined Y and Z turn can be recovered: Euler(90, 30,
    // 10) reads back as about (90, 20, 0).
    if (std::fabs(sx) > 0.99999f) {
        // Looking straight up or down: Z folds into Y.
        float r00 = 1 - 2 * (q.y * q.y + q.z * q.z);
        float r20 = 2 * (q.x * q.z - q.w * q.y);
        ex = std::asin(sx);
        ey = std::atan2(-r20, r00);
        ez = 0;
    } else {
        ex = std::asin(sx);
        ey = std::atan2(r02, r22);
        ez = std::atan2(r10, r11);
    }
    return {Wrap360(ex * math::Rad2Deg), Wrap360(ey * math::Rad2Deg), Wrap360(ez * math::Rad2Deg)};
}

void Quaternion::ToAngleAxis(float& angleDeg, Vector3& axis) const {
    Quaternion q = Normalized();
    // Choosing the form with w >= 0 keeps the angle within [0, 180].
    if (q.w < 0) q = {-q.x, -q.y, -q.z, -q.w};
    angleDeg = 2.0f * std::acos(std::min(q.w, 1.0f)) * math::Rad2Deg;
    float s = std::sqrt(std::max(0.0f, 1 - q.w * q.w));
    // With almost no rotation the axis is undefined, so a fixed unit vector avoids dividing by
    // zero.
    axis = s < 1e-6f ? Vector3::right() : Vector3{q.x / s, q.y / s, q.z / s};
}

}  // namespace engine
