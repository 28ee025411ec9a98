/*
 * Turns one finger's position into a direction of length 0 to 1. The press stores the pointer's
 * id, drags with that id update input_, and release or disabling clears both.
 */
#include "engine/ui/Joystick.h"

namespace engine {

ENGINE_COMPONENT(Joystick);

float Joystick::Radius() const { return std::min(rect().width, rect().height) * 0.5f; }

bool Joystick::HitTest(Vector2 p) const { return (p - rect().center()).Magnitude() <= Radius(); }

// With a radius of 50 and handleRange 1, a finger 30 pixels right of the centre gives 0.6, 4
// pixels gives 0.08 and so 0 under the default dead zone, and 80 pixels is shortened to 1.
void Joystick::Follow(Vector2 p) {
    const float reach = Radius() * std::max(0.01f, handleRange);
    if (reach <= 0) return;
    Vector2 v = (p - rect().center()) / reach;
    const float m = v.Magnitude();
    if (m < deadZone) v = {0, 0};
    else if (m > 1) v = v / m;
    input_ = v;
}

void Joystick::OnPointerDown(const PointerEvent& e) {
    if (pointer_ != NoPointer) return;
    pointer_ = e.pointerId;
    Follow(e.position);
}

bool Joystick::OnDrag(const PointerEvent& e) {
    if (e.pointerId == pointer_) Follow(e.position);
    // Also true for other fingers, so a surrounding scroll view stays still.
    return true;
}

void Joystick::OnPointerUp(const PointerEvent& e) {
    if (e.pointerId != pointer_) return;
    pointer_ = NoPointer;
    input_ = {0, 0};
}

void Joystick::OnDisable() {
    pointer_ = NoPointer;
    input_ = {0, 0};
}

void Joystick::Draw(UiPainter& p) {
    const Vector2 c = rect().center();
    const float r = Radius();
    p.FillCircle(c, r, color);
    p.StrokeCircle(c, r, Color{1, 1, 1, 0.5f}, 2 * p.scale);
    const Vector2 h = c + input_ * (r * handleRange);
    p.FillCircle(h, r * 0.4f, handleColor);
}

}  // namespace engine
