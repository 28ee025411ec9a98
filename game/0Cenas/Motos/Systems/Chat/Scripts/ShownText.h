#pragma once
#include <string>
#include <string_view>

// What another rider typed (a chat line, a name) as it may be shown: every control character — the C0 set with
// line breaks and tabs, DEL, and the C1 set U+0080–U+009F — becomes a space. A line break in a name or a line
// would otherwise draw a second line that reads like someone else's ("Beto\nAna: ..."). The text is UTF-8; bytes
// of other characters are kept as they are.
inline std::string ShownText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            out += ' ';
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out += ' ';   // U+0080–U+009F, two bytes in UTF-8
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
