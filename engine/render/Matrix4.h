/*
 * Builds and combines the transforms that carry a point from mesh space to the screen. TRS places
 * an object in the world, View moves the world in front of the camera, and Perspective or Ortho
 * maps view space to clip space. Points are column vectors, so a chain reads right to left:
 * projection * view * model. The builders start from identity and overwrite only the entries they
 * need. Inverse goes the other way, for example to take a clip-space point back to the world
 * through MultiplyPoint.
 */
#pragma once
#include "engine/core/Math.h"

#include <cmath>

namespace engine {

// A 4×4 float matrix in column-major order (m[column * 4 + row]), the layout OpenGL uploads directly.
// World space is left-handed with Y up; view space looks down +Z; clip space is OpenGL's (−1..1 depth).
struct Matrix4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    static Matrix4 Identity() { return {}; }

    // Takes row first although storage runs down the columns: the x translation, at(0, 3), is
    // m[12].
    float& at(int row, int col) { return m[col * 4 + row]; }
    float at(int row, int col) const { return m[col * 4 + row]; }

    // The product applies b first, then a. Each result column is a times the same column of b.
    friend Matrix4 operator*(const Matrix4& a, const Matrix4& b) {
        Matrix4 r;
        for (int c = 0; c < 4; ++c)
            for (int row = 0; row < 4; ++row)
                r.m[c * 4 + row] = a.m[0 * 4 + row] * b.m[c * 4 + 0] + a.m[1 * 4 + row] * b.m[c * 4 + 1] +
                                   a.m[2 * 4 + row] * b.m[c * 4 + 2] + a.m[3 * 4 + row] * b.m[c * 4 + 3];
        return r;
    }

    Vector3 MultiplyPoint(Vector3 p) const {
        const float w = at(3, 0) * p.x + at(3, 1) * p.y + at(3, 2) * p.z + at(3, 3);
        // Dividing by w turns a projected point into normalised device coordinates; TRS and View
        // matrices give w = 1 and are unaffected. At w = 0 the divide is skipped to avoid
        // infinities.
        const float iw = w != 0 ? 1.0f / w : 1.0f;
        return Vector3{(at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3)) * iw,
                       (at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3)) * iw,
                       (at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3)) * iw};
    }
    // Leaves out the divide, so w survives for the caller. An input with w = 0 is treated as a
    // direction, because the translation column drops out.
    Vector4 Multiply(Vector4 p) const {
        return Vector4{at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3) * p.w,
                       at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3) * p.w,
                       at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3) * p.w,
                       at(3, 0) * p.x + at(3, 1) * p.y + at(3, 2) * p.z + at(3, 3) * p.w};
    }

    /// Translation, rotation and scale applied as scale first, then rotation, then translation.
    static Matrix4 TRS(Vector3 t, Quaternion q, Vector3 s) {
        // The quaternion must have unit length, or the terms below no longer form a pure rotation.
        const float x = q.x, y = q.y, z = q.z, w = q.w;
        const float xx = x * x, yy = y * y, zz = z * z, xy = x * y, xz = x * z, yz = y * z, wx = w * x, wy = w * y,
                    wz = w * z;
        Matrix4 r;
        // Each column is a rotated axis times its own scale factor. A quarter turn about Y has y =
        // w = 0.7071, so at(0, 2) = 2 * 0.5 = 1 and at(2, 2) = 0: the object's +Z ends up along
        // world +X.
        r.at(0, 0) = (1 - 2 * (yy + zz)) * s.x; r.at(0, 1) = 2 * (xy - wz) * s.y;       r.at(0, 2) = 2 * (xz + wy) * s.z;
        r.at(1, 0) = 2 * (xy + wz) * s.x;       r.at(1, 1) = (1 - 2 * (xx + zz)) * s.y; r.at(1, 2) = 2 * (yz - wx) * s.z;
        r.at(2, 0) = 2 * (xz - wy) * s.x;       r.at(2, 1) = 2 * (yz + wx) * s.y;       r.at(2, 2) = (1 - 2 * (xx + yy)) * s.z;
        r.at(0, 3) = t.x; r.at(1, 3) = t.y; r.at(2, 3) = t.z;
        return r;
    }

    /// View matrix of a camera at `eye` with orthonormal axes right, up, forward (world space).
    static Matrix4 View(Vector3 eye, Vector3 right, Vector3 up, Vector3 forward) {
        Matrix4 r;
        // The rows are the camera axes, so multiplying takes the dot product with each one. The
        // last column subtracts the eye's own coordinates, which puts the eye at the origin. This
        // inverts the camera's placement only while the axes are orthonormal.
        r.at(0, 0) = right.x;   r.at(0, 1) = right.y;   r.at(0, 2) = right.z;   r.at(0, 3) = -Vector3::Dot(right, eye);
        r.at(1, 0) = up.x;      r.at(1, 1) = up.y;      r.at(1, 2) = up.z;      r.at(1, 3) = -Vector3::Dot(up, eye);
        r.at(2, 0) = forward.x; r.at(2, 1) = forward.y; r.at(2, 2) = forward.z; r.at(2, 3) = -Vector3::Dot(forward, eye);
        return r;
    }

    /// Perspective projection for a view space looking down +Z; vertical field of view in degrees.
    static Matrix4 Perspective(float fovDeg, float aspect, float zNear, float zFar) {
        // Half the angle, converted to radians: 90 degrees gives 1 / tan(45°) = 1, and a narrower
        // view gives a larger f, which magnifies.
        const float f = 1.0f / std::tan(fovDeg * 0.5f * 3.14159265f / 180.0f);
        Matrix4 r;
        r.at(0, 0) = f / aspect;
        r.at(1, 1) = f;
        // Chosen so that depth after the divide is −1 at zNear and 1 at zFar. With planes 1 and 3
        // the two entries are 2 and −3: z = 1 gives −1 / 1 and z = 3 gives 3 / 3. The planes must
        // differ.
        r.at(2, 2) = (zFar + zNear) / (zFar - zNear);
        r.at(2, 3) = -2 * zFar * zNear / (zFar - zNear);
        // Copies view-space z into w, so the later divide shrinks distant things; it is positive
        // because the view looks down +Z.
        r.at(3, 2) = 1;
        // Clears the 1 left by identity, which would otherwise be added to w.
        r.at(3, 3) = 0;
        return r;
    }

    /// Orthographic projection of the box [−hw, hw] × [−hh, hh] × [zNear, zFar] in view space (+Z forward).
    static Matrix4 Ortho(float halfWidth, float halfHeight, float zNear, float zFar) {
        Matrix4 r;
        r.at(0, 0) = 1 / halfWidth;
        r.at(1, 1) = 1 / halfHeight;
        // Depth is linear here and w stays 1. With planes 1 and 3 the entries are 1 and −2, so z =
        // 1 maps to −1 and z = 3 to 1.
        r.at(2, 2) = 2 / (zFar - zNear);
        r.at(2, 3) = -(zFar + zNear) / (zFar - zNear);
        return r;
    }

    /// General inverse (cofactors); returns identity for a singular matrix.
    Matrix4 Inverse() const {
        const float* a = m;
        float inv[16];
        // Fills inv with the signed cofactors, already transposed. The array order does not matter
        // to the formula, since the inverse of a transpose is the transpose of the inverse.
        inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
        inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
        inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
        inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
        inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
        inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
        inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
        inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
        inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] + a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
        inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
        inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
        inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
        inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
        inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] + a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
        inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] - a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
        inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
        // Expands along a[0] to a[3], reusing four cofactors computed above.
        const float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
        Matrix4 r;
        // A TRS with scale 0 on one axis ends here, with r still identity.
        if (det == 0) return r;
        for (int i = 0; i < 16; ++i) r.m[i] = inv[i] / det;
        return r;
    }
};

}  // namespace engine
