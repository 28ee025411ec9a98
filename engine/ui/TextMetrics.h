#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Text measuring for layout, the same with or without a window: the UI font's own advances once it is loaded,
// otherwise a fixed estimate of 0.55 em per character (so headless layouts still wrap and scroll sensibly).
struct TextMetrics {
    /// Width of one line of UTF-8 text at a line height (same unit out as in).
    static float Width(std::string_view utf8, float size);
    /// Breaks text into lines no wider than `width`: at spaces where it can, inside a word that is itself too
    /// long, and at every newline. Empty text gives no lines.
    static std::vector<std::string> Wrap(std::string_view utf8, float size, float width);
    /// Which measure Width uses now: the loaded UI font, or null for the estimate (a wrap cached under one is
    /// stale under the other).
    static const void* Measure();
    /// Byte length of the UTF-8 character starting at s[i] (1 for a stray byte).
    static size_t CharLength(std::string_view s, size_t i);
};

}  // namespace engine
