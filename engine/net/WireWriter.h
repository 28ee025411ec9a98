#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace engine {

// Appends values in the network encodings: bytes as they are, integers as variable-length integers
// (7 bits per byte, low group first, high bit set on every byte but the last), signed integers zig-zag
// encoded first, floats as raw little-endian IEEE-754 single precision. WIRE.md describes each form.
class WireWriter {
public:
    WireWriter() = default;
    explicit WireWriter(std::vector<uint8_t>& target) : out_(&target) {}

    void PutU8(uint8_t v) { buf().push_back(v); }
    void PutBool(bool v) { PutU8(v ? 1 : 0); }
    /// Fixed four bytes, little-endian (host request ids).
    void PutU32(uint32_t v);
    /// Variable-length unsigned integer (1 to 10 bytes).
    void PutVarint(uint64_t v);
    /// Signed integer: sign-extended to 64 bits, zig-zag encoded, then a variable-length integer.
    void PutSigned(int64_t v) { PutVarint(ZigZag(v)); }
    /// Raw little-endian 32-bit float, every bit kept.
    void PutFloat(float v);
    void PutBytes(std::span<const uint8_t> bytes);
    /// Length (variable-length integer) followed by the bytes.
    void PutString(std::string_view s);

    static uint64_t ZigZag(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
    static int64_t UnZigZag(uint64_t v) { return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1); }

    const std::vector<uint8_t>& bytes() const { return out_ ? *out_ : own_; }
    std::vector<uint8_t>& buf() { return out_ ? *out_ : own_; }
    size_t size() const { return bytes().size(); }

private:
    std::vector<uint8_t>* out_ = nullptr;
    std::vector<uint8_t> own_;
};

}  // namespace engine
