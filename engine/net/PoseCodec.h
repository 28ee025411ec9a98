#pragma once
#include <cstdint>
#include <vector>

#include "engine/core/Quaternion.h"
#include "engine/core/Vector3.h"

namespace engine {

/// A pose as it travels: position in 1/512 m units, rotation packed as "smallest three" in 32 bits.
struct QuantPose {
    int64_t p[3] = {0, 0, 0};
    uint32_t rot = 0;
    bool operator==(const QuantPose&) const = default;
};

/// One pose of an object's timeline: the owner's clock (ms) when it was taken, the quantised pose and the per-tick
/// values that travel with it (quantised, in the order the object's NetworkedTransform lists them).
struct PoseRecord {
    uint64_t stamp = 0;
    QuantPose pose;
    std::vector<int64_t> values;
    bool operator==(const PoseRecord&) const = default;
    bool SameState(const PoseRecord& o) const { return pose == o.pose && values == o.values; }
};

// Quantisation of poses. The rotation drops its largest component (rebuilt from unit length) and keeps
// the other three in 10 bits each over [−1/√2, 1/√2] (about 0.1° of error); the sign is chosen so the
// dropped component is positive (q and −q are the same rotation).
struct PoseCodec {
    static QuantPose Quantise(const Vector3& position, const Quaternion& rotation);
    static int64_t QuantiseCoordinate(float metres);
    static Vector3 Position(const QuantPose& q);
    static uint32_t PackRotation(const Quaternion& rotation);
    static Quaternion UnpackRotation(uint32_t packed);
};

}  // namespace engine
