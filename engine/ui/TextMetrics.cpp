/*
 * Measures UTF-8 text and breaks it into lines. Width uses the first font in ImGui's atlas when
 * that is built, and otherwise a fixed estimate per character, so wrapping also works without a
 * window. Wrap relies on Width for each fit test and on CharLength to cut between characters.
 */
#include "engine/ui/TextMetrics.h"

#include <imgui.h>

namespace engine {

namespace {
constexpr float EstimatedEm = 0.55f;

// The context is checked first because GetIO needs one. Null makes Width estimate.
ImFont* LoadedFont() {
    if (!ImGui::GetCurrentContext()) return nullptr;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    return atlas && atlas->IsBuilt() && !atlas->Fonts.empty() ? atlas->Fonts[0] : nullptr;
}
}  // namespace

const void* TextMetrics::Measure() { return LoadedFont(); }

// Needs i < s.size(). The result is at least 1 and stays within the text, so loops stepping by it
// advance and end exactly at its end.
size_t TextMetrics::CharLength(std::string_view s, size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    return i + len <= s.size() ? len : 1;
}

float TextMetrics::Width(std::string_view s, float size) {
    // The zero-width end mark of input fields takes no room.
    std::string visible(s);
    for (size_t at; (at = visible.find("\xE2\x80\x8B")) != std::string::npos;) visible.erase(at, 3);
    if (ImFont* font = LoadedFont()) return font->CalcTextSizeA(size, 1e9f, 0, visible.c_str()).x;
    size_t characters = 0;
    for (size_t i = 0; i < visible.size(); i += CharLength(visible, i)) ++characters;
    // Four characters at size 20 come to 4 * 20 * 0.55 = 44.
    return float(characters) * size * EstimatedEm;
}

// Greedy, paragraph by paragraph. With room for three equal-width characters, "aa bbbb" gives
// "aa", "bbb", "b". Empty text gives no lines.
std::vector<std::string> TextMetrics::Wrap(std::string_view s, float size, float width) {
    std::vector<std::string> lines;
    size_t paragraphStart = 0;
    while (paragraphStart <= s.size() && !s.empty()) {
        size_t nl = s.find('\n', paragraphStart);
        std::string_view paragraph = s.substr(paragraphStart, nl == std::string_view::npos ? std::string_view::npos : nl - paragraphStart);
        std::string line;
        auto flush = [&] {
            lines.push_back(line);
            line.clear();
        };
        size_t i = 0;
        while (i < paragraph.size()) {
            // The next word with the spaces before it.
            size_t wordEnd = i;
            while (wordEnd < paragraph.size() && paragraph[wordEnd] == ' ') ++wordEnd;
            while (wordEnd < paragraph.size() && paragraph[wordEnd] != ' ') ++wordEnd;
            std::string_view word = paragraph.substr(i, wordEnd - i);
            if (Width(line + std::string(word), size) <= width) {
                line += word;
                i = wordEnd;
                continue;
            }
            if (!line.empty()) {
                flush();
                while (i < paragraph.size() && paragraph[i] == ' ') ++i;   // no leading spaces on a new line
                continue;
            }
            // A word wider than the line on its own: as many characters as fit (at least one).
            size_t cut = i;
            while (cut < wordEnd) {
                const size_t next = cut + CharLength(paragraph, cut);
                // The first character is taken even if too wide; otherwise i would not advance and
                // the loop would never end.
                if (cut > i && Width(paragraph.substr(i, next - i), size) > width) break;
                cut = next;
            }
            line = std::string(paragraph.substr(i, cut - i));
            i = cut;
            if (i < paragraph.size()) flush();
        }
        // An empty paragraph still makes a line, so "a\n" gives "a" and "".
        if (!line.empty() || paragraph.empty()) flush();
        if (nl == std::string_view::npos) break;
        paragraphStart = nl + 1;
    }
    return lines;
}

}  // namespace engine
