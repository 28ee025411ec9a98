/*
 * Works out UI rectangles: the overlap of two, and a child's place inside its parent from anchors,
 * pivot and scaled offsets.
 */
#include "engine/ui/RectTransform.h"

#include <algorithm>

namespace engine {

ENGINE_COMPONENT(RectTransform);

Rect Rect::Intersect(const Rect& o) const {
    const float x0 = std::max(x, o.x), y0 = std::max(y, o.y);
    const float x1 = std::min(xMax(), o.xMax()), y1 = std::min(yMax(), o.yMax());
    // Rectangles that don't overlap give a size of zero, never a negative one.
    return Rect{x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

Rect RectTransform::Compute(const Rect& p, float scale) const {
    const float ax0 = p.x + p.width * anchorMin.x, ay0 = p.y + p.height * anchorMin.y;
    const float ax1 = p.x + p.width * anchorMax.x, ay1 = p.y + p.height * anchorMax.y;
    const float w = std::max(0.0f, ax1 - ax0 + sizeDelta.x * scale);
    const float h = std::max(0.0f, ay1 - ay0 + sizeDelta.y * scale);
    // Parent x 0 and width 800, anchors 0 and 1, sizeDelta.x -20, pivot 0.5, scale 1: w is 780, px
    // is 400 and the left edge lands at 10.
    const float px = ax0 + (ax1 - ax0) * pivot.x + anchoredPosition.x * scale;
    const float py = ay0 + (ay1 - ay0) * pivot.y + anchoredPosition.y * scale;
    return Rect{px - w * pivot.x, py - h * pivot.y, w, h};
}

}  // namespace engine
