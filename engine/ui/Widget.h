#pragma once
#include "engine/core/Component.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UiPainter.h"

namespace engine {

// Something drawn on a canvas in its object's RectTransform rectangle. Widgets draw in hierarchy order
// (parents before children), so later ones are on top and receive pointers first.
class Widget : public Component {
public:
    Color color = Color::white();   ///< main colour (tint of images, text colour)
    bool raycastTarget = true;      ///< whether pointers can hit it

    /// The object's rectangle as of the last layout (empty without a RectTransform).
    const Rect& rect() const;
    /// Whether a screen point hits this widget.
    virtual bool HitTest(Vector2 p) const { return rect().Contains(p); }
    /// Draws the widget (only with a display).
    virtual void Draw(UiPainter&) {}
    /// Draws parts that must lie above everything else (an open dropdown list).
    virtual void DrawOnTop(UiPainter&) {}

    static void Fields(FieldList<Widget>& f) {
        f("color", &Widget::color);
        f("raycastTarget", &Widget::raycastTarget);
    }

private:
    mutable RectTransform* rt_ = nullptr;
};

}  // namespace engine
