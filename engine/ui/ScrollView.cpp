#include "engine/ui/ScrollView.h"

#include <cmath>

namespace engine {

ENGINE_COMPONENT(ScrollView);

void ScrollView::SetVerticalNormalizedPosition(float v) {
    // A NaN or infinite value goes to the top, as clamping alone would not deal with NaN.
    v = math::Clamp01(std::isfinite(v) ? v : 1.0f);
    if (v == verticalNormalizedPosition) return;
    verticalNormalizedPosition = v;
    onValueChanged.Invoke(Vector2{0, v});
}

void ScrollView::ScrollByPixels(float dy) {
    if (!vertical || range_ <= 0) return;
    SetVerticalNormalizedPosition(verticalNormalizedPosition - dy / range_);
}

bool ScrollView::OnDrag(const PointerEvent& e) {
    ScrollByPixels(e.delta.y);
    return true;
}

Rect ScrollView::ContentRect(const Rect& view, float scale) {
    RectTransform* c = content.get();
    if (!c) return view;
    // Horizontal placement follows the content's own anchors; vertically it hangs from the top and moves.
    Rect r = c->Compute(view, scale);
    const float h = r.height;
    const float before = range_;
    range_ = std::max(0.0f, h - view.height);
    if (followEnd && range_ != before) {
        // At the bottom (or with nothing to scroll before): stay at the bottom, showing the newest entry.
        // Scrolled up: keep the same entries in view.
        if (before <= 0 || range_ <= 0 || verticalNormalizedPosition <= 0) verticalNormalizedPosition = 0;
        else verticalNormalizedPosition = math::Clamp01(1 - (1 - verticalNormalizedPosition) * before / range_);
    }
    const float top = view.yMax() + (1 - verticalNormalizedPosition) * range_;
    r.y = top - h;
    return r;
}

void ScrollView::Draw(UiPainter& p) {
    if (color.a > 0) p.FillRect(rect(), color, 4 * p.scale);
    if (range_ > 0) {
        // A thin bar showing where the view is.
        const Rect& r = rect();
        // The bar's share of the height equals the visible share of the content, but it never gets
        // shorter than 20 canvas units.
        const float barH = std::max(20 * p.scale, r.height * r.height / (r.height + range_));
        const float y = r.y + (r.height - barH) * verticalNormalizedPosition;
        p.FillRect(Rect{r.xMax() - 6 * p.scale, y, 4 * p.scale, barH}, Color{0.4f, 0.4f, 0.45f, 0.6f}, 2 * p.scale);
    }
}

}  // namespace engine
