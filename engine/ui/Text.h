#pragma once
#include "engine/ui/Widget.h"

#include <string>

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
};

}  // namespace engine
