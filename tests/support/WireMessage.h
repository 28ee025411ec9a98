#pragma once
// A network message spelled field by field as engine/net/WIRE.md lays it out, for the decoder's tests and the seed
// messages of its fuzzer: `WireMessage(MessageKind::Request).v(7).v(0).u32(id).blob(args).bytes()`.
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "engine/net/Protocol.h"
#include "engine/net/WireWriter.h"

namespace support {

struct WireMessage {
    engine::WireWriter w;
    /// A message of kind `k`: its first byte.
    explicit WireMessage(engine::MessageKind k) { w.PutU8(static_cast<uint8_t>(k)); }
    WireMessage& v(uint64_t x) { w.PutVarint(x); return *this; }   ///< an unsigned varint
    WireMessage& s(int64_t x) { w.PutSigned(x); return *this; }    ///< a zig-zag signed varint
    WireMessage& u8(uint8_t x) { w.PutU8(x); return *this; }
    WireMessage& u32(uint32_t x) { w.PutU32(x); return *this; }    ///< little-endian
    WireMessage& f(float x) { w.PutFloat(x); return *this; }       ///< raw little-endian float
    WireMessage& fs(std::initializer_list<float> xs) {
        for (float x : xs) w.PutFloat(x);
        return *this;
    }
    WireMessage& str(std::string_view x) { w.PutString(x); return *this; }  ///< length-prefixed text
    /// Bytes as they are, with no length before them.
    WireMessage& raw(const std::vector<uint8_t>& b) { w.PutBytes(b); return *this; }
    /// Bytes preceded by their count (a request's arguments, a spawn's values).
    WireMessage& blob(const std::vector<uint8_t>& b) { return v(b.size()).raw(b); }
    /// The message so far.
    std::vector<uint8_t> bytes() const { return w.bytes(); }
};

}  // namespace support
