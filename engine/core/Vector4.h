/*
 * A plain 4-component float value type with component-wise arithmetic, a dot product and
 * interpolation. All four components are treated alike; w gets no special role and no perspective
 * divide takes place. The operators return new vectors and leave their operands unchanged.
 */
#pragma once
#include <cmath>

namespace engine {

/// A 4-component vector (shader parameters, packed values).
struct Vector4 {
    float x = 0, y = 0, z = 0, w = 0;

    constexpr Vector4() = default;
    constexpr Vector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    static constexpr Vector4 zero() { return {0, 0, 0, 0}; }
    static constexpr Vector4 one() { return {1, 1, 1, 1}; }

    constexpr Vector4 operator+(const Vector4& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
    constexpr Vector4 operator-(const Vector4& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
    constexpr Vector4 operator-() const { return {-x, -y, -z, -w}; }
    constexpr Vector4 operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    constexpr Vector4 operator/(float s) const { return {x / s, y / s, z / s, w / s}; }
    // Exact comparison of all four floats, without tolerance.
    constexpr bool operator==(const Vector4&) const = default;
    // Indices 0, 1 and 2 are x, y and z; any other index gives w, with no range check.
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }

    float Magnitude() const { return std::sqrt(x * x + y * y + z * z + w * w); }
    static constexpr float Dot(const Vector4& a, const Vector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
    static Vector4 Lerp(const Vector4& a, const Vector4& b, float t) {
        // Keeps t within [0, 1], so t = -0.5 returns a and t = 2 returns b, up to rounding.
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        return a + (b - a) * t;
    }
};

inline constexpr Vector4 operator*(float s, const Vector4& v) { return v * s; }

}  // namespace engine
