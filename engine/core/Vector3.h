/*
 * Provides the 3-D float value type with its arithmetic, products, interpolation and length
 * helpers. Short operations are inline here, many of them constexpr, and the longer static ones
 * are only declared. Operations return new values, apart from the compound assignments, Normalize
 * and writes through the mutable index operator. Lengths and angles derive from Dot, Cross and
 * Magnitude, so the units of the inputs carry through unchanged.
 */
#pragma once
#include <cmath>

namespace engine {

/// A 3-D vector in the left-handed, Y-up world: right (1,0,0), up (0,1,0), forward (0,0,1).
struct Vector3 {
    float x = 0, y = 0, z = 0;

    constexpr Vector3() = default;
    constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    static constexpr Vector3 zero() { return {0, 0, 0}; }
    static constexpr Vector3 one() { return {1, 1, 1}; }
    static constexpr Vector3 up() { return {0, 1, 0}; }
    static constexpr Vector3 down() { return {0, -1, 0}; }
    static constexpr Vector3 forward() { return {0, 0, 1}; }
    static constexpr Vector3 back() { return {0, 0, -1}; }
    static constexpr Vector3 right() { return {1, 0, 0}; }
    static constexpr Vector3 left() { return {-1, 0, 0}; }

    constexpr Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vector3 operator-() const { return {-x, -y, -z}; }
    constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    // No check for zero: dividing by 0 gives infinities or NaN, so callers test the divisor first,
    // as Normalized does.
    constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
    Vector3& operator+=(const Vector3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vector3& operator-=(const Vector3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Vector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    Vector3& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }
    // Exact per-component comparison without tolerance; a NaN component makes a vector unequal
    // even to itself.
    constexpr bool operator==(const Vector3&) const = default;
    // Index 0 is x and 1 is y; every other index falls through to z, with no range check.
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    float Magnitude() const { return std::sqrt(x * x + y * y + z * z); }
    // Avoids the square root. Compare it with a squared limit: a length under 5 means a value
    // under 25.
    constexpr float SqrMagnitude() const { return x * x + y * y + z * z; }
    /// Unit vector in the same direction; zero for (near) zero vectors.
    Vector3 Normalized() const { float m = Magnitude(); return m > 1e-5f ? *this / m : zero(); }
    // In-place form of Normalized, so a vector of length 1e-5 or less becomes zero rather than a
    // unit vector.
    void Normalize() { *this = Normalized(); }

    static constexpr float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    static constexpr Vector3 Cross(const Vector3& a, const Vector3& b) {
        // Order matters, as swapping a and b flips the sign. Cross(right, up) gives (0, 0, 1),
        // which is forward; parallel inputs give zero.
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    static float Distance(const Vector3& a, const Vector3& b) { return (a - b).Magnitude(); }
    /// Unsigned angle between two directions in degrees, [0, 180].
    static float Angle(const Vector3& from, const Vector3& to);
    /// Signed angle about axis in degrees, (-180, 180].
    static float SignedAngle(const Vector3& from, const Vector3& to, const Vector3& axis);
    static Vector3 Lerp(const Vector3& a, const Vector3& b, float t) {
        // Limits t to [0, 1], so the result stays on the segment from a to b.
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        return a + (b - a) * t;
    }
    // Leaves t as given, so it extrapolates: from 0 to 10 on an axis, t = 1.5 gives 15.
    static constexpr Vector3 LerpUnclamped(const Vector3& a, const Vector3& b, float t) { return a + (b - a) * t; }
    static constexpr Vector3 Scale(const Vector3& a, const Vector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
    static Vector3 Project(const Vector3& v, const Vector3& onNormal);
    static Vector3 ProjectOnPlane(const Vector3& v, const Vector3& planeNormal);
    static Vector3 MoveTowards(const Vector3& current, const Vector3& target, float maxDistanceDelta);
    static Vector3 ClampMagnitude(const Vector3& v, float maxLength);
    // Works per component, so the result may equal neither input: (1, 5, 0) and (2, 3, 0) give (1,
    // 3, 0). When one operand is NaN, fmin picks the other.
    static Vector3 Min(const Vector3& a, const Vector3& b) { return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)}; }
    static Vector3 Max(const Vector3& a, const Vector3& b) { return {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)}; }
    /// Slerp of directions (magnitudes interpolated linearly).
    static Vector3 Slerp(const Vector3& a, const Vector3& b, float t);
};

inline constexpr Vector3 operator*(float s, const Vector3& v) { return v * s; }

}  // namespace engine
