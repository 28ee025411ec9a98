#pragma once
#include "engine/core/Component.h"

namespace engine {

/// A screen rectangle in pixels, origin at the bottom-left (y up).
struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    float xMax() const { return x + width; }
    float yMax() const { return y + height; }
    Vector2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
    bool Contains(Vector2 p) const { return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height; }
    Rect Intersect(const Rect& o) const;
};

// Where a UI object sits inside its parent: anchors are fractions of the parent's rectangle, the offsets
// and size are in canvas units (pixels at the canvas's reference resolution, scaled with the screen).
// With anchorMin = anchorMax the object has a fixed size; with them apart it stretches with the parent.
class RectTransform : public Component {
public:
    Vector2 anchorMin{0.5f, 0.5f};        ///< parent fraction of the lower-left anchor
    Vector2 anchorMax{0.5f, 0.5f};        ///< parent fraction of the upper-right anchor
    Vector2 pivot{0.5f, 0.5f};            ///< own fraction placed at the anchored position
    Vector2 anchoredPosition{0, 0};       ///< pivot offset from the anchors (canvas units)
    Vector2 sizeDelta{100, 30};           ///< size beyond the anchors' span (canvas units)

    /// The rectangle on screen, as of the last UI layout (each frame before OnFrame).
    const Rect& rect() const { return rect_; }
    /// Computes the rectangle inside a parent rectangle at a canvas scale.
    Rect Compute(const Rect& parent, float scale) const;

    static void Fields(FieldList<RectTransform>& f) {
        f("anchorMin", &RectTransform::anchorMin);
        f("anchorMax", &RectTransform::anchorMax);
        f("pivot", &RectTransform::pivot);
        f("anchoredPosition", &RectTransform::anchoredPosition);
        f("sizeDelta", &RectTransform::sizeDelta);
    }

private:
    friend class UiSystem;
    Rect rect_;
};

}  // namespace engine
