#pragma once
// How each value type travels: the encoding of replicated variables and of host request arguments.
// Unsigned integers are variable-length integers; signed integers are sign-extended to 64 bits and
// zig-zag encoded first; floats and the float records (vectors, rotations, colours) are raw
// little-endian 32-bit floats in field order; bools one byte. A custom value type provides
//   void Write(WireWriter&) const;  bool Read(WireReader&);  static bool Shape(WireReader&);  operator==
// where Read starts from the receiver's current value (so a type may keep fields it does not send).
#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "engine/core/Color.h"
#include "engine/core/Quaternion.h"
#include "engine/core/Vector3.h"
#include "engine/net/FixedText.h"
#include "engine/net/FloatDelta.h"
#include "engine/net/MessageSchema.h"
#include "engine/net/ValueShapes.h"

namespace engine {

template <class T>
struct NetCodec;

// How a change of a replicated variable travels, relative to the value the receiver already holds
// (the reliable stream keeps both sides in step). By default the change is the plain value; floats
// and float records send FloatDelta differences.
template <class T>
struct NetChange {
    static void Write(WireWriter& w, const T& v, const T& /*reference*/) { NetCodec<T>::Write(w, v); }
    static bool Read(WireReader& r, const T& /*reference*/, T& v) { return NetCodec<T>::Read(r, v); }
    static constexpr ValueShape shape = NetCodec<T>::shape;
};

template <class T>
concept CustomNetValue = requires(const T& c, T& m, WireWriter& w, WireReader& r) {
    { c.Write(w) };
    { m.Read(r) } -> std::same_as<bool>;
    { T::Shape(r) } -> std::same_as<bool>;
};

template <CustomNetValue T>
struct NetCodec<T> {
    static void Write(WireWriter& w, const T& v) { v.Write(w); }
    static bool Read(WireReader& r, T& v) { return v.Read(r); }
    static bool Equal(const T& a, const T& b) { return a == b; }
    static constexpr ValueShape shape = &T::Shape;
};

template <>
struct NetCodec<bool> {
    static void Write(WireWriter& w, bool v) { w.PutBool(v); }
    static bool Read(WireReader& r, bool& v) { return r.GetBool(v); }
    static bool Equal(bool a, bool b) { return a == b; }
    static constexpr ValueShape shape = &ValueShapes::Bool;
};

template <std::signed_integral T>
    requires(sizeof(T) <= 4)
struct NetCodec<T> {
    static void Write(WireWriter& w, T v) { w.PutSigned(static_cast<int64_t>(v)); }
    static bool Read(WireReader& r, T& v) {
        int64_t x = 0;
        if (!r.GetSigned(x)) return false;
        if (x < std::numeric_limits<T>::min() || x > std::numeric_limits<T>::max()) return r.Fail();
        v = static_cast<T>(x);
        return true;
    }
    static bool Equal(T a, T b) { return a == b; }
    static constexpr ValueShape shape = &ValueShapes::Int32;
};

template <>
struct NetCodec<int64_t> {
    static void Write(WireWriter& w, int64_t v) { w.PutSigned(v); }
    static bool Read(WireReader& r, int64_t& v) { return r.GetSigned(v); }
    static bool Equal(int64_t a, int64_t b) { return a == b; }
    static constexpr ValueShape shape = &ValueShapes::Int64;
};

template <>
struct NetCodec<uint32_t> {
    static void Write(WireWriter& w, uint32_t v) { w.PutVarint(v); }
    static bool Read(WireReader& r, uint32_t& v) {
        uint64_t x = 0;
        if (!r.GetVarint(x)) return false;
        if (x > UINT32_MAX) return r.Fail();
        v = static_cast<uint32_t>(x);
        return true;
    }
    static bool Equal(uint32_t a, uint32_t b) { return a == b; }
    static constexpr ValueShape shape = &ValueShapes::UInt32;
};

template <>
struct NetCodec<uint64_t> {
    static void Write(WireWriter& w, uint64_t v) { w.PutVarint(v); }
    static bool Read(WireReader& r, uint64_t& v) { return r.GetVarint(v); }
    static bool Equal(uint64_t a, uint64_t b) { return a == b; }
    static constexpr ValueShape shape = &ValueShapes::UInt64;
};

/// Floats compare bit for bit, so a change of sign of zero or a NaN payload still replicates.
template <>
struct NetCodec<float> {
    static void Write(WireWriter& w, float v) { w.PutFloat(v); }
    static bool Read(WireReader& r, float& v) { return r.GetFloat(v); }
    static bool Equal(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
    static constexpr ValueShape shape = &ValueShapes::Float;
};

template <>
struct NetCodec<Vector3> {
    static void Write(WireWriter& w, const Vector3& v) { w.PutFloat(v.x); w.PutFloat(v.y); w.PutFloat(v.z); }
    static bool Read(WireReader& r, Vector3& v) { return r.GetFloat(v.x) && r.GetFloat(v.y) && r.GetFloat(v.z); }
    static bool Equal(const Vector3& a, const Vector3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
    static constexpr ValueShape shape = &ValueShapes::Vector3;
};

template <>
struct NetCodec<Quaternion> {
    static void Write(WireWriter& w, const Quaternion& q) { w.PutFloat(q.x); w.PutFloat(q.y); w.PutFloat(q.z); w.PutFloat(q.w); }
    static bool Read(WireReader& r, Quaternion& q) { return r.GetFloat(q.x) && r.GetFloat(q.y) && r.GetFloat(q.z) && r.GetFloat(q.w); }
    static bool Equal(const Quaternion& a, const Quaternion& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
    static constexpr ValueShape shape = &ValueShapes::Quaternion;
};

template <>
struct NetCodec<Color> {
    static void Write(WireWriter& w, const Color& c) { w.PutFloat(c.r); w.PutFloat(c.g); w.PutFloat(c.b); w.PutFloat(c.a); }
    static bool Read(WireReader& r, Color& c) { return r.GetFloat(c.r) && r.GetFloat(c.g) && r.GetFloat(c.b) && r.GetFloat(c.a); }
    static bool Equal(const Color& a, const Color& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
    static constexpr ValueShape shape = &ValueShapes::Color;
};

template <size_t Bytes>
struct NetCodec<FixedText<Bytes>> {
    static void Write(WireWriter& w, const FixedText<Bytes>& t) { t.Write(w); }
    static bool Read(WireReader& r, FixedText<Bytes>& t) { return t.Read(r); }
    static bool Equal(const FixedText<Bytes>& a, const FixedText<Bytes>& b) { return a == b; }
    static constexpr ValueShape shape = &ValueShapes::Text<Bytes>;
};

template <>
struct NetChange<float> {
    static void Write(WireWriter& w, float v, float ref) { FloatDelta::Write(w, v, ref); }
    static bool Read(WireReader& r, float ref, float& v) { return FloatDelta::Read(r, ref, v); }
    static constexpr ValueShape shape = &ValueShapes::FloatChange;
};

template <>
struct NetChange<Vector3> {
    static void Write(WireWriter& w, const Vector3& v, const Vector3& ref) {
        FloatDelta::Write(w, v.x, ref.x); FloatDelta::Write(w, v.y, ref.y); FloatDelta::Write(w, v.z, ref.z);
    }
    static bool Read(WireReader& r, const Vector3& ref, Vector3& v) {
        Vector3 n;
        if (!FloatDelta::Read(r, ref.x, n.x) || !FloatDelta::Read(r, ref.y, n.y) || !FloatDelta::Read(r, ref.z, n.z)) return false;
        v = n;
        return true;
    }
    static constexpr ValueShape shape = &ValueShapes::Vector3Change;
};

template <>
struct NetChange<Color> {
    static void Write(WireWriter& w, const Color& v, const Color& ref) {
        FloatDelta::Write(w, v.r, ref.r); FloatDelta::Write(w, v.g, ref.g); FloatDelta::Write(w, v.b, ref.b); FloatDelta::Write(w, v.a, ref.a);
    }
    static bool Read(WireReader& r, const Color& ref, Color& v) {
        Color n;
        if (!FloatDelta::Read(r, ref.r, n.r) || !FloatDelta::Read(r, ref.g, n.g) || !FloatDelta::Read(r, ref.b, n.b) ||
            !FloatDelta::Read(r, ref.a, n.a))
            return false;
        v = n;
        return true;
    }
    static constexpr ValueShape shape = &ValueShapes::ColorChange;
};

/// True when a value holds no NaN or infinity (what a host accepts from a client). A custom type may
/// provide `bool IsFinite() const`.
template <class T>
bool NetFinite(const T& v) {
    if constexpr (std::is_same_v<T, float>) {
        return std::isfinite(v);
    } else if constexpr (std::is_same_v<T, Vector3>) {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
    } else if constexpr (std::is_same_v<T, Quaternion>) {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
    } else if constexpr (std::is_same_v<T, Color>) {
        return std::isfinite(v.r) && std::isfinite(v.g) && std::isfinite(v.b) && std::isfinite(v.a);
    } else if constexpr (requires { { v.IsFinite() } -> std::same_as<bool>; }) {
        return v.IsFinite();
    } else {
        return true;
    }
}

/// Plain strings only as host request arguments (replicated texts are fixed texts).
template <>
struct NetCodec<std::string> {
    static void Write(WireWriter& w, const std::string& s) { w.PutString(Utf8::CutAtBoundary(s, 4096)); }
    static bool Read(WireReader& r, std::string& s) { return r.GetString(s, 4096) && (Utf8::IsValid(s) ? true : r.Fail()); }
    static bool Equal(const std::string& a, const std::string& b) { return a == b; }
    static constexpr ValueShape shape = &ValueShapes::String;
};

}  // namespace engine
