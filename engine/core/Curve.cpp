/*
 * Builds keyed curves and samples them: Evaluate clamps outside the key range and blends the two
 * surrounding keys inside it, relying on keys being sorted by time.
 */
#include "engine/core/Curve.h"

#include <algorithm>
#include <cmath>

namespace engine {

Curve Curve::Linear(float t0, float v0, float t1, float v1) {
    float slope = t1 != t0 ? (v1 - v0) / (t1 - t0) : 0.0f;
    return Curve({{t0, v0, slope, slope}, {t1, v1, slope, slope}});
}

Curve Curve::Constant(float t0, float t1, float v) { return Curve({{t0, v, 0, 0}, {t1, v, 0, 0}}); }

void Curve::AddKey(float time, float value) {
    Keyframe k{time, value, 0, 0};
    // A key with an equal time goes after the existing ones, which keeps the order sorted.
    auto it = std::upper_bound(keys.begin(), keys.end(), time, [](float t, const Keyframe& e) { return t < e.time; });
    keys.insert(it, k);
}

float Curve::Evaluate(float t) const {
    if (keys.empty()) return 0.0f;
    if (keys.size() == 1 || t <= keys.front().time) return keys.front().value;
    if (t >= keys.back().time) return keys.back().value;
    // The clamps above leave t between the first and last times, so the key found has a
    // predecessor.
    auto it = std::upper_bound(keys.begin(), keys.end(), t, [](float v, const Keyframe& e) { return v < e.time; });
    const Keyframe& b = *it;
    const Keyframe& a = *(it - 1);
    float dt = b.time - a.time;
    if (dt <= 0) return b.value;
    // An infinite tangent makes a step.
    if (!std::isfinite(a.outTangent) || !std::isfinite(b.inTangent)) return a.value;
    float s = (t - a.time) / dt;
    float s2 = s * s, s3 = s2 * s;
    float h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
    // Tangents are slopes per unit of time, so dt rescales them to s. For Linear(0, 0, 2, 6) at t
    // = 1, s is 0.5 and the sum is 0 + 0.75 + 3 - 0.75 = 3.
    return h00 * a.value + h10 * dt * a.outTangent + h01 * b.value + h11 * dt * b.inTangent;
}

}  // namespace engine
