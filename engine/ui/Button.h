#pragma once
#include "engine/ui/PointerHandler.h"
#include "engine/ui/UiEvent.h"
#include "engine/ui/Widget.h"

#include <set>

namespace engine {

// A pressable control. It reports press and release for every pointer (several fingers may hold it), a click
// when released over itself, and mirrors a keyboard key: holding the key presses the button.
class Button : public Widget, public PointerHandler {
public:
    bool interactable = true;                       ///< false: ignores pointers and keys, drawn dimmed
    int keyCode = 0;                                ///< mirrored key (see KeyCode; 0 = none)
    Color normalColor{1, 1, 1, 1};                  ///< tint of the object's image at rest
    Color pressedColor{0.72f, 0.72f, 0.72f, 1};     ///< tint while held
    Color disabledColor{0.6f, 0.6f, 0.6f, 0.5f};    ///< tint while not interactable

    UiEvent<> onClick;      ///< released over the button (or its key released)
    UiEvent<> onPress;      ///< first pointer or the key went down
    UiEvent<> onRelease;    ///< last pointer or the key went up

    /// True while any pointer or the mirrored key holds the button.
    bool isPressed() const { return !pointers_.empty() || keyHeld_; }
    bool isHeld() const override { return isPressed(); }
    Color currentTint() const { return !interactable ? disabledColor : isPressed() ? pressedColor : normalColor; }

    void OnPointerDown(const PointerEvent& e) override;
    void OnPointerUp(const PointerEvent& e) override;
    void OnPointerClick(const PointerEvent& e) override;
    /// Follows the mirrored key (called by the UI each frame).
    void UpdateKey(bool held);
    void OnDisable() override;
    void Draw(UiPainter& p) override;

    static void Fields(FieldList<Button>& f) {
        f.Base<Widget>();
        f("interactable", &Button::interactable);
        f("keyCode", &Button::keyCode);
        f("normalColor", &Button::normalColor);
        f("pressedColor", &Button::pressedColor);
        f("disabledColor", &Button::disabledColor);
    }

private:
    void Changed(bool wasPressed);
    std::set<int> pointers_;
    bool keyHeld_ = false;
};

}  // namespace engine
