/*
 * Builds a string in one left-to-right pass over the pattern, copying plain characters and
 * swapping placeholders for text from args. Inserted text is not rescanned, so braces inside an
 * argument stay literal.
 */
#include "engine/core/Format.h"

#include <cctype>

namespace engine::detail {

std::string FormatImpl(std::string_view pattern, const std::string* args, size_t count) {
    std::string out;
    out.reserve(pattern.size() + 16);
    size_t next = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c == '{') {
            size_t close = pattern.find('}', i + 1);
            if (close != std::string_view::npos) {
                std::string_view inside = pattern.substr(i + 1, close - i - 1);
                bool digits = !inside.empty();
                size_t index = 0;
                for (char d : inside) {
                    if (!std::isdigit(static_cast<unsigned char>(d))) { digits = false; break; }
                    index = index * 10 + static_cast<size_t>(d - '0');
                }
                // An empty pair takes the next position, and numbered ones leave that counter
                // alone: "{1}{}" gives args[1], then args[0].
                if (inside.empty()) index = next++;
                if ((digits || inside.empty()) && index < count) {
                    out += args[index];
                    i = close;
                    continue;
                }
            }
        }
        // A '{' that matches nothing is copied alone and scanning goes on right after it, so
        // "{x{0}" still fills the inner placeholder.
        out += c;
    }
    return out;
}

}  // namespace engine::detail
