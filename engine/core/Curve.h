#pragma once
#include <vector>

namespace engine {

/// One key of a Curve: value at time with the slopes arriving (in) and leaving (out).
struct Keyframe {
    float time = 0;
    float value = 0;
    float inTangent = 0;
    float outTangent = 0;
};

/// A keyed curve, cubic Hermite between keys, clamped to the first/last value outside them.
struct Curve {
    std::vector<Keyframe> keys;  ///< sorted by time

    Curve() = default;
    Curve(std::vector<Keyframe> k) : keys(std::move(k)) {}
    /// Straight line from (t0,v0) to (t1,v1).
    static Curve Linear(float t0, float v0, float t1, float v1);
    static Curve Constant(float t0, float t1, float v);

    float Evaluate(float t) const;
    int length() const { return static_cast<int>(keys.size()); }
    void AddKey(float time, float value);
};

}  // namespace engine
