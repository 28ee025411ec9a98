/*
 * Maps a pointer's horizontal position to a value and back to a handle position. Every change made
 * through the methods here passes through Constrain, and SetValue notifies only if the constrained
 * result differs from the stored value.
 */
#include "engine/ui/Slider.h"

#include <cmath>

namespace engine {

ENGINE_COMPONENT(Slider);

float Slider::Constrain(float v) const {
    // Sorted because minValue may be the larger one, and std::clamp requires lo <= hi.
    const float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
    if (!std::isfinite(v)) v = lo;
    v = std::clamp(v, lo, hi);
    return wholeNumbers ? std::round(v) : v;
}

void Slider::SetValue(float v) {
    v = Constrain(v);
    if (v == value) return;
    value = v;
    onValueChanged.Invoke(value);
}

void Slider::SetValueWithoutNotify(float v) { value = Constrain(v); }

// Equal bounds would divide by zero. Reversed bounds work: from 10 to 0, value 2 gives 0.8.
float Slider::normalizedValue() const { return maxValue != minValue ? math::Clamp01((value - minValue) / (maxValue - minValue)) : 0.0f; }

void Slider::SetFromPointer(Vector2 p) {
    const Rect& r = rect();
    if (r.width <= 0) return;
    // From 0 to 10 on a width of 200, a press 50 pixels in gives 2.5, which wholeNumbers rounds to
    // 3.
    SetValue(minValue + (maxValue - minValue) * math::Clamp01((p.x - r.x) / r.width));
}

void Slider::OnPointerDown(const PointerEvent& e) {
    if (interactable) SetFromPointer(e.position);
}

bool Slider::OnDrag(const PointerEvent& e) {
    if (interactable) SetFromPointer(e.position);
    // True even when not interactable, so a surrounding scroll view doesn't scroll.
    return true;
}

void Slider::Draw(UiPainter& p) {
    const Rect& r = rect();
    const float track = std::max(4.0f, r.height * 0.25f);
    const Rect bar{r.x, r.y + (r.height - track) * 0.5f, r.width, track};
    p.FillRect(bar, Color{0.25f, 0.25f, 0.3f, 0.9f}, track * 0.5f);
    p.FillRect(Rect{bar.x, bar.y, bar.width * normalizedValue(), bar.height}, fillColor, track * 0.5f);
    p.FillCircle({r.x + r.width * normalizedValue(), r.y + r.height * 0.5f}, r.height * 0.42f, color);
}

}  // namespace engine
