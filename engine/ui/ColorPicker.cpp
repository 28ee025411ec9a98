/*
 * Converts between RGB and hue, saturation and value, and lets a pointer edit the latter. The
 * picker holds both forms: setting a colour derives h_, s_ and v_ from it, while a drag changes
 * those and rebuilds current_. Drawing takes its markers from the HSV form and its swatch from
 * current_.
 */
#include "engine/ui/ColorPicker.h"

#include <cmath>

namespace engine {

ENGINE_COMPONENT(ColorPicker);

Color ColorPicker::FromHsv(float h, float s, float v, float a) {
    // Hue wraps and is split into six sectors. Hue 0.5 at full s and v gives h = 3, sector 3, f =
    // 0, q = 1, p = 0: cyan.
    h = math::Repeat(h, 1.0f) * 6;
    const int i = int(h) % 6;
    const float f = h - std::floor(h), p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (i) {
        case 0: return {v, t, p, a};
        case 1: return {q, v, p, a};
        case 2: return {p, v, t, a};
        case 3: return {p, q, v, a};
        case 4: return {t, p, v, a};
        default: return {v, p, q, a};
    }
}

void ColorPicker::ToHsv(Color c, float& h, float& s, float& v) {
    const float mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b}), d = mx - mn;
    v = mx;
    s = mx > 0 ? d / mx : 0;
    // h is left unwritten here, so callers must pass an initialised value.
    if (d <= 0) return;  // grey: keep the hue the picker had
    // Adding 1 before fmod keeps the hue positive: (1, 0, 0.5) gives -0.083 + 1 = 0.917.
    if (mx == c.r) h = std::fmod((c.g - c.b) / d / 6 + 1, 1.0f);
    else if (mx == c.g) h = ((c.b - c.r) / d + 2) / 6;
    else h = ((c.r - c.g) / d + 4) / 6;
}

void ColorPicker::SetColorWithoutNotify(Color c) {
    current_ = c;
    ToHsv(c, h_, s_, v_);
}

void ColorPicker::SetColor(Color c) {
    if (c == current_) return;
    SetColorWithoutNotify(c);
    onColorChanged.Invoke(current_);
}

Rect ColorPicker::Field() const {
    const Rect& r = rect();
    return Rect{r.x, r.y + r.height * 0.2f, r.width * 0.8f, r.height * 0.8f};
}

Rect ColorPicker::HueBar() const {
    const Rect& r = rect();
    return Rect{r.x + r.width * 0.85f, r.y + r.height * 0.2f, r.width * 0.15f, r.height * 0.8f};
}

void ColorPicker::Pick(Vector2 p, bool start) {
    const Rect f = Field(), b = HueBar();
    // The area is latched on pointer down, so a drag that strays outside keeps editing the same
    // one, clamped to its edge. A press on the swatch or the gap latches 0 and its drags do
    // nothing.
    if (start) dragging_ = f.Contains(p) ? 1 : b.Contains(p) ? 2 : 0;
    if (dragging_ == 1) {
        s_ = math::Clamp01((p.x - f.x) / std::max(1.0f, f.width));
        v_ = math::Clamp01((p.y - f.y) / std::max(1.0f, f.height));
    } else if (dragging_ == 2) {
        h_ = math::Clamp01((p.y - b.y) / std::max(1.0f, b.height));
        if (h_ >= 1) h_ = 0.9999f;
    } else {
        return;
    }
    const Color c = FromHsv(h_, s_, v_, current_.a);
    if (c == current_) return;
    // Assigned directly, because going through SetColor would derive HSV again and lose the
    // saturation once v_ reaches 0.
    current_ = c;
    onColorChanged.Invoke(current_);
}

void ColorPicker::OnPointerDown(const PointerEvent& e) { Pick(e.position, true); }

bool ColorPicker::OnDrag(const PointerEvent& e) {
    Pick(e.position, false);
    return true;
}

void ColorPicker::Draw(UiPainter& p) {
    const Rect f = Field(), b = HueBar(), r = rect();
    // Saturation left→right over the hue, then darkness bottom→top.
    const Color hue = FromHsv(h_, 1, 1);
    p.GradientRect(f, Color::white(), hue, hue, Color::white());
    p.GradientRect(f, Color::black(), Color::black(), Color{0, 0, 0, 0}, Color{0, 0, 0, 0});
    const int bands = 6;
    for (int i = 0; i < bands; ++i) {
        // The extra half unit overlaps neighbouring bands to avoid seams. Six bands suffice
        // because only one RGB channel changes within each sixth of the hue circle.
        const Rect seg{b.x, b.y + b.height * float(i) / bands, b.width, b.height / bands + 0.5f};
        const Color lo = FromHsv(float(i) / bands, 1, 1), hi = FromHsv(float(i + 1) / bands, 1, 1);
        p.GradientRect(seg, lo, lo, hi, hi);
    }
    p.StrokeCircle({f.x + s_ * f.width, f.y + v_ * f.height}, 7 * p.scale, v_ > 0.5f ? Color::black() : Color::white(), 2 * p.scale);
    p.StrokeRect(Rect{b.x - 2 * p.scale, b.y + h_ * b.height - 3 * p.scale, b.width + 4 * p.scale, 6 * p.scale}, Color::white(), 2 * p.scale);
    p.FillRect(Rect{r.x, r.y, r.width, r.height * 0.15f}, Color{current_.r, current_.g, current_.b, 1}, 4 * p.scale);
}

}  // namespace engine
