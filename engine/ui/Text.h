#pragma once
#include "engine/ui/Widget.h"

#include <string>
#include <vector>

namespace engine {

// A text label (UTF-8; DejaVu Sans covers Portuguese) in its rectangle, centred vertically.
class Text : public Widget {
public:
    std::string text;                    ///< what is shown
    float fontSize = 24;                 ///< line height (canvas units)
    TextAlign alignment = TextAlign::Left;
    bool wrap = false;                   ///< break lines at the rectangle's width
    bool fitHeight = false;              ///< in a vertical layout, the row is as tall as the wrapped text

    Text() { raycastTarget = false; }
    /// Height of the text broken into lines `width` wide (canvas units; one line at least).
    float WrappedHeight(float width) const;
    void Draw(UiPainter& p) override;

    static void Fields(FieldList<Text>& f) {
        f.Base<Widget>();
        f("text", &Text::text);
        f("fontSize", &Text::fontSize);
        f("alignment", &Text::alignment);
        f("wrap", &Text::wrap);
        f("fitHeight", &Text::fitHeight);
    }

private:
    // The lines of the last wrap, kept while text, size, width and the font stay the same: layout and drawing
    // ask every frame, and a long word costs a measure per character (a chat of long lines would stall frames).
    struct WrapCache {
        std::string text;
        float size = -1, width = -1;
        const void* measure = nullptr;
        std::vector<std::string> lines;
    };
    const std::vector<std::string>& Wrapped(WrapCache& cache, float size, float width) const;
    mutable WrapCache measured_, drawn_;   // the layout's (canvas units) and the painter's (pixels)
};

}  // namespace engine
