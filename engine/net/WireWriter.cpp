/*
 * Builds larger encodings from single bytes appended to the writer's current buffer.
 */
#include "engine/net/WireWriter.h"

#include <cstring>

namespace engine {

void WireWriter::PutU32(uint32_t v) {
    for (int i = 0; i < 4; ++i) PutU8(static_cast<uint8_t>(v >> (8 * i)));
}

void WireWriter::PutVarint(uint64_t v) {
    while (v >= 0x80) {
        // Bit 7 is overwritten here but stays in v for the next group, as the shift is only 7. 300
        // becomes AC 02.
        PutU8(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    PutU8(static_cast<uint8_t>(v));
}

void WireWriter::PutFloat(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    PutU32(bits);
}

void WireWriter::PutBytes(std::span<const uint8_t> bytes) { buf().insert(buf().end(), bytes.begin(), bytes.end()); }

void WireWriter::PutString(std::string_view s) {
    PutVarint(s.size());
    buf().insert(buf().end(), s.begin(), s.end());
}

}  // namespace engine
