/*
 * Converts poses to the integers that travel and back. Both directions share the component order
 * and the 10-bit step grid, so PackRotation and UnpackRotation must change together. A decoded
 * pose is close to its input, not necessarily equal.
 */
#include "engine/net/PoseCodec.h"

#include <algorithm>
#include <cmath>

#include "engine/net/Protocol.h"

namespace engine {

namespace {
constexpr float kRange = 0.70710678f;  // 1/√2: no other component can exceed it
constexpr uint32_t kSteps = 1023;
}  // namespace

int64_t PoseCodec::QuantiseCoordinate(float metres) {
    if (!std::isfinite(metres)) return 0;
    // 1.25 m gives 640. The clamp works in double, before the cast, because converting an
    // out-of-range floating value to an integer is undefined.
    const double q = std::nearbyint(static_cast<double>(metres) * Protocol::PositionScale);
    const double limit = static_cast<double>(Protocol::MaxQuantised);
    return static_cast<int64_t>(std::clamp(q, -limit, limit));
}

QuantPose PoseCodec::Quantise(const Vector3& position, const Quaternion& rotation) {
    QuantPose q;
    q.p[0] = QuantiseCoordinate(position.x);
    q.p[1] = QuantiseCoordinate(position.y);
    q.p[2] = QuantiseCoordinate(position.z);
    q.rot = PackRotation(rotation);
    return q;
}

Vector3 PoseCodec::Position(const QuantPose& q) {
    return {static_cast<float>(q.p[0] / static_cast<double>(Protocol::PositionScale)),
            static_cast<float>(q.p[1] / static_cast<double>(Protocol::PositionScale)),
            static_cast<float>(q.p[2] / static_cast<double>(Protocol::PositionScale))};
}

uint32_t PoseCodec::PackRotation(const Quaternion& rotation) {
    float c[4] = {rotation.x, rotation.y, rotation.z, rotation.w};
    float len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2] + c[3] * c[3]);
    // The negated test also catches a NaN length. Such a rotation, or one near zero, becomes the
    // identity instead of reaching the division by len.
    if (!(len > 1e-6f) || !std::isfinite(len)) {
        c[0] = c[1] = c[2] = 0;
        c[3] = len = 1;
    }
    int largest = 0;
    for (int i = 1; i < 4; ++i)
        if (std::fabs(c[i]) > std::fabs(c[largest])) largest = i;
    const float sign = c[largest] < 0 ? -1.0f : 1.0f;
    uint32_t packed = static_cast<uint32_t>(largest) << 30;
    int shift = 20;
    for (int i = 0; i < 4; ++i) {
        if (i == largest) continue;
        const float v = std::clamp(c[i] * sign / len, -kRange, kRange);
        // The identity has three zero components; each gives 511.5, rounded to 512, which decodes
        // to about 0.0007 instead of exactly 0.
        const auto step = static_cast<uint32_t>(std::lround((v / kRange + 1.0f) * 0.5f * kSteps));
        packed |= std::min(step, kSteps) << shift;
        shift -= 10;
    }
    return packed;
}

Quaternion PoseCodec::UnpackRotation(uint32_t packed) {
    const int largest = static_cast<int>(packed >> 30);
    float c[4];
    float sum = 0;
    int shift = 20;
    for (int i = 0; i < 4; ++i) {
        if (i == largest) continue;
        const uint32_t step = (packed >> shift) & 0x3FF;
        shift -= 10;
        c[i] = (static_cast<float>(std::min(step, kSteps)) / kSteps * 2.0f - 1.0f) * kRange;
        sum += c[i] * c[i];
    }
    // Packed values can push sum past 1, up to 1.5 with all three at the limit. The floor avoids
    // the root of a negative number, and the division by len restores unit length.
    c[largest] = std::sqrt(std::max(0.0f, 1.0f - sum));
    const float len = std::sqrt(sum + c[largest] * c[largest]);
    return Quaternion(c[0] / len, c[1] / len, c[2] / len, c[3] / len);
}

}  // namespace engine
