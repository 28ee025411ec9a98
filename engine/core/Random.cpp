/*
 * Produces repeatable random numbers from four 64-bit words of state. Seed fills the words,
 * NextU64 advances them, and the other methods are built on it, so each draw shifts the sequence
 * that later callers see. The unit sphere and circle methods retry until a point fits, so they use
 * a varying number of draws.
 */
#include "engine/core/Random.h"

#include <cmath>

#include "engine/core/MathFunctions.h"

namespace engine {

namespace {
uint64_t SplitMix(uint64_t& x) {
    uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}
uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
}  // namespace

void Random::Seed(uint64_t seed) {
    uint64_t x = seed;
    // SplitMix advances x on each call, so the four words differ even for seed 0. An all-zero
    // state would make the generator return zeros forever.
    for (auto& s : s_) s = SplitMix(x);
}

// xoshiro256**: small, fast and the same everywhere.
uint64_t Random::NextU64() {
    uint64_t result = Rotl(s_[1] * 5, 7) * 9;
    uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = Rotl(s_[3], 45);
    return result;
}

int Random::Range(int minInclusive, int maxExclusive) {
    if (maxExclusive <= minInclusive) return minInclusive;
    // Widening before subtracting keeps the full int range from overflowing. The limit below is a
    // multiple of span, so each remainder has equally many source values.
    uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(maxExclusive) - minInclusive);
    // Rejection keeps every value equally likely.
    uint64_t limit = UINT64_MAX - UINT64_MAX % span;
    uint64_t r;
    do { r = NextU64(); } while (r >= limit);
    return static_cast<int>(minInclusive + static_cast<int64_t>(r % span));
}

float Random::value() {
    // 24 random bits over 2^24 - 1 steps: both 0 and 1 can come out.
    return static_cast<float>(NextU64() >> 40) / 16777215.0f;
}

float Random::Range(float minInclusive, float maxInclusive) {
    float v = minInclusive + (maxInclusive - minInclusive) * value();
    // Rounding may push v slightly past an end, and the bounds may come in reverse order, so the
    // clamp gets them sorted.
    if (minInclusive <= maxInclusive) return math::Clamp(v, minInclusive, maxInclusive);
    return math::Clamp(v, maxInclusive, minInclusive);
}

Vector3 Random::insideUnitSphere() {
    for (;;) {
        // Braces evaluate the draws left to right, which keeps x, y, z in a fixed order for a
        // given seed.
        Vector3 v{Range(-1.0f, 1.0f), Range(-1.0f, 1.0f), Range(-1.0f, 1.0f)};
        if (v.SqrMagnitude() <= 1.0f) return v;
    }
}

Vector3 Random::onUnitSphere() {
    for (;;) {
        Vector3 v = insideUnitSphere();
        float m = v.Magnitude();
        // Very short vectors are redrawn, since dividing by a tiny length would magnify rounding.
        if (m > 1e-4f) return v / m;
    }
}

Vector2 Random::insideUnitCircle() {
    for (;;) {
        Vector2 v{Range(-1.0f, 1.0f), Range(-1.0f, 1.0f)};
        if (v.SqrMagnitude() <= 1.0f) return v;
    }
}

}  // namespace engine
