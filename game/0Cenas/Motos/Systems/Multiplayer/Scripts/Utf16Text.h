#pragma once
// The menus count and check texts in UTF-16 units, as the name and room rules are written; our labels hold UTF-8.
#include <string>
#include <string_view>

namespace Utf16Text {

/// The text's UTF-16 code units; an invalid byte counts as one unit of its own value.
inline std::u16string Units(std::string_view utf8) {
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = i + len <= utf8.size();
        for (size_t k = 1; ok && k < len; ++k) {
            const auto d = static_cast<unsigned char>(utf8[i + k]);
            ok = (d & 0xC0) == 0x80;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (!ok) { cp = c; len = 1; }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
        i += len;
    }
    return out;
}

/// Number of UTF-16 code units of a UTF-8 text.
inline size_t Length(std::string_view utf8) { return Units(utf8).size(); }

/// The input's end mark, U+200B, in UTF-8.
inline constexpr std::string_view EndMark = "\xE2\x80\x8B";

}  // namespace Utf16Text
