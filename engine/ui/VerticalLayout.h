#pragma once
#include "engine/core/Component.h"

namespace engine {

// Stacks the object's active UI children from the top, `spacing` apart, each at its own height (its
// RectTransform's sizeDelta.y) and across the full width inside `padding`. With fitContent the object's own
// height follows the stack, so a scroll view's content grows with its entries (player list, room list, chat).
// Children's anchors, pivot and position are set by the layout each frame; a child whose label wraps with
// fitHeight is as tall as its wrapped text.
class VerticalLayout : public Component {
public:
    float spacing = 8;          ///< gap between children (canvas units)
    float padding = 8;          ///< margin inside the object's edges (canvas units)
    bool fitContent = true;     ///< set the object's own height to the stack's
    bool stretchWidth = true;   ///< children span the width (false: keep their own width, centred)

    /// Places the children inside a width (canvas units; the UI passes the object's current width).
    void Arrange(float width);

    static void Fields(FieldList<VerticalLayout>& f) {
        f("spacing", &VerticalLayout::spacing);
        f("padding", &VerticalLayout::padding);
        f("fitContent", &VerticalLayout::fitContent);
        f("stretchWidth", &VerticalLayout::stretchWidth);
    }
};

}  // namespace engine
