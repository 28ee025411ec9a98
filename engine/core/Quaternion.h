#pragma once
#include "engine/core/Vector3.h"

namespace engine {

/// A rotation. Products and rotation of vectors use the Hamilton formulas; Euler(x, y, z) turns by z about Z,
/// then x about X, then y about Y (q = Y·X·Z), in degrees, left-handed.
struct Quaternion {
    float x = 0, y = 0, z = 0, w = 1;

    constexpr Quaternion() = default;
    constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    static constexpr Quaternion Identity() { return {0, 0, 0, 1}; }
    static constexpr Quaternion identity() { return Identity(); }
    /// Rotation from Euler angles in degrees (q = Y·X·Z).
    static Quaternion Euler(float xDeg, float yDeg, float zDeg);
    static Quaternion Euler(const Vector3& deg) { return Euler(deg.x, deg.y, deg.z); }
    /// Rotation by angleDeg about axis (need not be unit length).
    static Quaternion AngleAxis(float angleDeg, const Vector3& axis);
    /// Rotation whose forward is `forward` and whose up is as close to `up` as possible; identity for a zero forward.
    static Quaternion LookRotation(const Vector3& forward, const Vector3& up = Vector3::up());
    static Quaternion FromToRotation(const Vector3& from, const Vector3& to);
    static Quaternion Inverse(const Quaternion& q) {
        float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
        if (n <= 0) return Identity();
        return {-q.x / n, -q.y / n, -q.z / n, q.w / n};
    }
    static constexpr float Dot(const Quaternion& a, const Quaternion& b) {
        return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    }
    /// Angle between two rotations in degrees, [0, 180].
    static float Angle(const Quaternion& a, const Quaternion& b);
    /// Normalised linear interpolation; takes the short way (flips b when the dot product is negative). t clamped.
    static Quaternion Lerp(const Quaternion& a, const Quaternion& b, float t);
    static Quaternion LerpUnclamped(const Quaternion& a, const Quaternion& b, float t);
    /// Spherical interpolation along the short arc; t clamped to [0,1].
    static Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t);
    static Quaternion SlerpUnclamped(const Quaternion& a, const Quaternion& b, float t);
    /// Turns from towards to by at most maxDegreesDelta.
    static Quaternion RotateTowards(const Quaternion& from, const Quaternion& to, float maxDegreesDelta);

    Quaternion Normalized() const;
    /// Euler angles in degrees, each in [0, 360); X comes from the arcsine, so it lies in [0,90] or [270,360).
    Vector3 EulerAngles() const;
    Vector3 eulerAngles() const { return EulerAngles(); }
    /// Angle (deg) and unit axis of this rotation.
    void ToAngleAxis(float& angleDeg, Vector3& axis) const;

    constexpr Quaternion operator*(const Quaternion& q) const {
        return {w * q.x + x * q.w + y * q.z - z * q.y,
                w * q.y + y * q.w + z * q.x - x * q.z,
                w * q.z + z * q.w + x * q.y - y * q.x,
                w * q.w - x * q.x - y * q.y - z * q.z};
    }
    /// Rotates a vector.
    constexpr Vector3 operator*(const Vector3& v) const {
        // v' = v + 2w(u×v) + 2u×(u×v)
        Vector3 u{x, y, z};
        Vector3 t = Vector3::Cross(u, v) * 2.0f;
        return v + t * w + Vector3::Cross(u, t);
    }
    constexpr bool operator==(const Quaternion&) const = default;
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
};

}  // namespace engine
