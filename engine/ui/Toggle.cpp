/*
 * A switch whose click goes through SetIsOn, so clicks and code share one path that notifies only
 * when the state flips.
 */
#include "engine/ui/Toggle.h"

namespace engine {

ENGINE_COMPONENT(Toggle);

void Toggle::SetIsOn(bool on) {
    if (on == isOn) return;
    isOn = on;
    onValueChanged.Invoke(isOn);
}

void Toggle::OnPointerClick(const PointerEvent&) {
    if (interactable) SetIsOn(!isOn);
}

void Toggle::Draw(UiPainter& p) {
    const Rect& r = rect();
    const float side = std::min(r.height, 28 * p.scale);
    const Rect box{r.x, r.y + (r.height - side) * 0.5f, side, side};
    p.FillRect(box, color, 4 * p.scale);
    p.StrokeRect(box, Color{0.3f, 0.3f, 0.35f, 1}, 1.5f * p.scale, 4 * p.scale);
    if (isOn) {
        // The mark runs from a down to b, its lowest point since y points up, then up to c; the
        // fractions keep it inside the box at any size.
        const Vector2 a{box.x + side * 0.22f, box.y + side * 0.52f}, b{box.x + side * 0.42f, box.y + side * 0.28f},
                      c{box.x + side * 0.8f, box.y + side * 0.75f};
        p.Line(a, b, checkColor, 3.5f * p.scale);
        p.Line(b, c, checkColor, 3.5f * p.scale);
    }
}

}  // namespace engine
