/*
 * Turns pointer and key transitions into press, release and click events. Each handler notes
 * isPressed() before it edits the held state, then Changed compares before and after, so
 * overlapping holds give one press and one release.
 */
#include "engine/ui/Button.h"

#include "engine/ui/Image.h"

namespace engine {

ENGINE_COMPONENT(Button);

void Button::Changed(bool wasPressed) {
    if (!wasPressed && isPressed()) onPress.Invoke();
    else if (wasPressed && !isPressed()) onRelease.Invoke();
}

void Button::OnPointerDown(const PointerEvent& e) {
    if (!interactable) return;
    const bool was = isPressed();
    pointers_.insert(e.pointerId);
    Changed(was);
}

// Has no interactable check, so a finger that went down before the button was disabled can still
// let go.
void Button::OnPointerUp(const PointerEvent& e) {
    const bool was = isPressed();
    pointers_.erase(e.pointerId);
    Changed(was);
}

void Button::OnPointerClick(const PointerEvent&) {
    if (interactable) onClick.Invoke();
}

void Button::UpdateKey(bool held) {
    if (!interactable || keyCode == 0) held = false;
    if (held == keyHeld_) return;
    const bool was = isPressed();
    keyHeld_ = held;
    Changed(was);
    // Losing interactable while the key is held ends the press without a click.
    if (!held && interactable) onClick.Invoke();
}

void Button::Draw(UiPainter& p) {
    if (!GetComponent<Image>()) p.FillRect(rect(), color * currentTint(), 8 * p.scale);
}

void Button::OnDisable() {
    // A hidden button lets go of everything, so nothing stays pressed behind the player's back.
    const bool was = isPressed();
    pointers_.clear();
    keyHeld_ = false;
    Changed(was);
}

}  // namespace engine
