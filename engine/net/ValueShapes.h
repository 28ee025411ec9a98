#pragma once
// The wire forms of the value types the network carries, as checks over a reader (see MessageSchema.h).
#include <cstdint>
#include <string>

#include "engine/net/FixedText.h"
#include "engine/net/WireReader.h"

namespace engine {

struct ValueShapes {
    /// A float change: the difference of the two floats' ordered bit patterns (see FloatDelta.h).
    static bool FloatChange(WireReader& r) {
        int64_t d;
        return r.GetSigned(d) && (d > -(int64_t(1) << 32) && d < (int64_t(1) << 32) ? true : r.Fail());
    }
    static bool Vector3Change(WireReader& r) { return FloatChange(r) && FloatChange(r) && FloatChange(r); }
    static bool ColorChange(WireReader& r) { return FloatChange(r) && FloatChange(r) && FloatChange(r) && FloatChange(r); }
    static bool Bool(WireReader& r) { bool b; return r.GetBool(b); }
    /// Zig-zag variable-length integer within the 32-bit signed range.
    static bool Int32(WireReader& r) {
        int64_t v;
        return r.GetSigned(v) && (v >= INT32_MIN && v <= INT32_MAX ? true : r.Fail());
    }
    static bool UInt32(WireReader& r) { uint64_t v; return r.GetVarint(v) && (v <= UINT32_MAX ? true : r.Fail()); }
    static bool Int64(WireReader& r) { int64_t v; return r.GetSigned(v); }
    static bool UInt64(WireReader& r) { uint64_t v; return r.GetVarint(v); }
    static bool Float(WireReader& r) { return r.Skip(4); }
    static bool Vector3(WireReader& r) { return r.Skip(12); }
    static bool Quaternion(WireReader& r) { return r.Skip(16); }
    static bool Color(WireReader& r) { return r.Skip(16); }
    template <size_t Bytes>
    static bool Text(WireReader& r) { FixedText<Bytes> t; return t.Read(r); }
    /// 1 byte (0 or 1), then 12 bytes of velocity only when the first byte is 1.
    static bool RagdollValues(WireReader& r) {
        bool active;
        return r.GetBool(active) && (!active || r.Skip(12));
    }
    /// r, g, b as three floats.
    static bool ColorIndex(WireReader& r) { return r.Skip(12); }
    /// A plain string of at most 4 KiB of UTF-8 (host request arguments only).
    static bool String(WireReader& r) {
        std::string s;
        return r.GetString(s, 4096) && (Utf8::IsValid(s) ? true : r.Fail());
    }
};

}  // namespace engine
