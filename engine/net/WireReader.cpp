/*
 * Decodes values by advancing pos_ over a borrowed span. Multi-byte reads check the remaining
 * length before moving, and a failure is remembered so that later reads fail as well.
 */
#include "engine/net/WireReader.h"

#include <cstring>

#include "engine/net/WireWriter.h"

namespace engine {

bool WireReader::GetU8(uint8_t& v) {
    if (!ok_) return false;
    if (pos_ >= data_.size()) return Short();
    v = data_[pos_++];
    return true;
}

bool WireReader::GetBool(bool& v) {
    uint8_t b = 0;
    // Running out of input still counts as truncated, because Fail leaves the flag set by Short
    // alone.
    if (!GetU8(b) || b > 1) return Fail();
    v = b == 1;
    return true;
}

bool WireReader::GetU32(uint32_t& v) {
    if (!ok_) return false;
    if (data_.size() - pos_ < 4) return Short();
    v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(data_[pos_ + i]) << (8 * i);
    pos_ += 4;
    return true;
}

bool WireReader::GetVarint(uint64_t& v) {
    v = 0;
    for (int i = 0; i < 10; ++i) {
        uint8_t b = 0;
        if (!GetU8(b)) return false;
        // Nine bytes supply 63 bits, so the tenth may add only one. For example, AC 02 gives 0x2C
        // + (2 << 7) = 300.
        if (i == 9 && b > 1) return Fail();  // more than 64 bits
        v |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
        if ((b & 0x80) == 0) return true;
    }
    return Fail();
}

bool WireReader::GetSigned(int64_t& v) {
    uint64_t u = 0;
    if (!GetVarint(u)) return false;
    v = WireWriter::UnZigZag(u);
    return true;
}

bool WireReader::GetFloat(float& v) {
    uint32_t bits = 0;
    if (!GetU32(bits)) return false;
    std::memcpy(&v, &bits, sizeof v);
    return true;
}

bool WireReader::GetBytes(size_t n, std::span<const uint8_t>& out) {
    if (!ok_) return false;
    // pos_ never exceeds the size, so the subtraction cannot wrap, whereas pos_ + n could for a
    // huge n.
    if (data_.size() - pos_ < n) return Short();
    out = data_.subspan(pos_, n);
    pos_ += n;
    return true;
}

bool WireReader::GetString(std::string& out, size_t maxBytes) {
    uint64_t n = 0;
    if (!GetVarint(n)) return false;
    // Checked before any bytes are read or copied, so an oversized length counts as a bad value,
    // not as truncation.
    if (n > maxBytes) return Fail();
    std::span<const uint8_t> bytes;
    if (!GetBytes(static_cast<size_t>(n), bytes)) return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

bool WireReader::Skip(size_t n) {
    std::span<const uint8_t> ignored;
    return GetBytes(n, ignored);
}

}  // namespace engine
