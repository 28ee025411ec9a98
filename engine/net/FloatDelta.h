#pragma once
#include <cstdint>
#include <cstring>

#include "engine/net/WireReader.h"
#include "engine/net/WireWriter.h"

namespace engine {

// Exact, compact float changes. A float's bits are mapped to an unsigned key that grows with the
// value (negative floats reversed), and a change is sent as the signed difference of the keys,
// zig-zag encoded. A value that moves a little between ticks differs from the previous one in the
// low mantissa bits only, so its change takes 2–3 bytes instead of 4, and every bit still arrives.
// The receiver adds the difference modulo 2^32, so no input can produce an out-of-range key.
struct FloatDelta {
    static uint32_t Key(float v) {
        uint32_t b;
        std::memcpy(&b, &v, 4);
        return (b & 0x80000000u) ? ~b : (b | 0x80000000u);
    }
    static float FromKey(uint32_t k) {
        const uint32_t b = (k & 0x80000000u) ? (k & 0x7FFFFFFFu) : ~k;
        float v;
        std::memcpy(&v, &b, 4);
        return v;
    }
    static void Write(WireWriter& w, float value, float reference) {
        w.PutSigned(static_cast<int64_t>(Key(value)) - static_cast<int64_t>(Key(reference)));
    }
    static bool Read(WireReader& r, float reference, float& value) {
        int64_t d = 0;
        if (!r.GetSigned(d)) return false;
        if (d <= -(int64_t(1) << 32) || d >= (int64_t(1) << 32)) return r.Fail();
        value = FromKey(static_cast<uint32_t>(static_cast<uint64_t>(Key(reference)) + static_cast<uint64_t>(d)));
        return true;
    }
};

}  // namespace engine
