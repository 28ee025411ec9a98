#pragma once
// Everything math: vectors, quaternion, colour, scalar helpers, curves.
#include "engine/core/Color.h"
#include "engine/core/Curve.h"
#include "engine/core/MathFunctions.h"
#include "engine/core/Quaternion.h"
#include "engine/core/Vector2.h"
#include "engine/core/Vector3.h"
#include "engine/core/Vector4.h"

namespace engine::math {

/// SmoothDamp of a vector; velocity in units per second, carried between calls.
Vector3 SmoothDamp(const Vector3& current, const Vector3& target, Vector3& velocity, float smoothTime,
                   float deltaTime, float maxSpeed = Infinity);

}  // namespace engine::math
