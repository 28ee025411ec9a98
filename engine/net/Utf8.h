#pragma once
#include <string>
#include <string_view>

namespace engine {

// UTF-8 helpers for the fixed texts the network carries.
struct Utf8 {
    /// The longest prefix of `s` of at most `maxBytes` bytes that does not split a character.
    static std::string_view CutAtBoundary(std::string_view s, size_t maxBytes) {
        if (s.size() <= maxBytes) return s;
        size_t n = maxBytes;
        // Back off over continuation bytes (10xxxxxx) so the cut lands before a character's first byte.
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
        return s.substr(0, n);
    }

    /// True when `s` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
    static bool IsValid(std::string_view s) {
        size_t i = 0;
        while (i < s.size()) {
            const auto c = static_cast<unsigned char>(s[i]);
            size_t len = 0;
            char32_t cp = 0;
            if (c < 0x80) { ++i; continue; }
            if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
            else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
            else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
            else return false;
            if (i + len > s.size()) return false;
            for (size_t k = 1; k < len; ++k) {
                const auto d = static_cast<unsigned char>(s[i + k]);
                if ((d & 0xC0) != 0x80) return false;
                cp = (cp << 6) | (d & 0x3F);
            }
            static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
            if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
            i += len;
        }
        return true;
    }
};

}  // namespace engine
