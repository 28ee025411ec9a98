#pragma once
#include "engine/ui/PointerHandler.h"
#include "engine/ui/Widget.h"

namespace engine {

// An on-screen stick: press inside its circle and drag. Horizontal and Vertical run −1..1 (right and up
// positive), reach ±1 at the rim (handleRange × radius from the centre), read 0 inside the dead zone, and
// return to 0 when released. One pointer holds it at a time.
class Joystick : public Widget, public PointerHandler {
public:
    float handleRange = 1;     ///< how far the handle travels, in radii of the stick's circle
    float deadZone = 0.1f;     ///< input magnitude below which it reads 0 (0..1)
    Color handleColor{1, 1, 1, 0.85f};

    float Horizontal() const { return input_.x; }
    float Vertical() const { return input_.y; }
    Vector2 Direction() const { return input_; }
    bool isHeld() const override { return pointer_ != NoPointer; }

    void OnPointerDown(const PointerEvent& e) override;
    bool OnDrag(const PointerEvent& e) override;
    void OnPointerUp(const PointerEvent& e) override;
    void OnDisable() override;
    bool HitTest(Vector2 p) const override;
    void Draw(UiPainter& p) override;

    static void Fields(FieldList<Joystick>& f) {
        f.Base<Widget>();
        f("handleRange", &Joystick::handleRange);
        f("deadZone", &Joystick::deadZone);
        f("handleColor", &Joystick::handleColor);
    }

private:
    static constexpr int NoPointer = -1000;
    void Follow(Vector2 p);
    float Radius() const;
    Vector2 input_{0, 0};
    int pointer_ = NoPointer;
};

}  // namespace engine
