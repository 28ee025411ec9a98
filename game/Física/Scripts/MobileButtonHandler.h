#pragma once
#include <cstdint>

#include "engine/core/Component.h"
#include "engine/core/FieldList.h"
#include "engine/ui/PointerHandler.h"

// One on-screen button. Touch holds it; while no pointer holds it, its keyboard keys mirror it for desktop play.
class MobileButtonHandler : public engine::Component, public engine::PointerHandler {
public:
    int32_t buttonPressed = 0;   ///< `direction` while pressed, else 0
    int32_t direction = 0;       ///< value while pressed: positive throttle/wheelie/right, negative brake/left
    int32_t buttonPress = 0;     ///< key code mirrored by the button (0 = none)
    int32_t buttonPressAlt = 0;  ///< a second mirrored key, so both arrows and letters work (0 = none)
    bool stop = false;           ///< true while a pointer holds the button; suspends the keyboard mirror

    /// A pointer went down on the button.
    void PointerDown();
    /// The pointer that held the button went up.
    void PointerUp();

    void OnPointerDown(const engine::PointerEvent&) override { PointerDown(); }
    void OnPointerUp(const engine::PointerEvent&) override { PointerUp(); }
    /// A finger sliding off the button lets go of it, as lifting it would.
    bool OnDrag(const engine::PointerEvent& e) override;
    /// Held by a pointer or its keys: drawn pressed.
    bool isHeld() const override { return buttonPressed != 0; }
    void OnFrame() override;

    static void Fields(engine::FieldList<MobileButtonHandler>& f) {
        f("buttonPressed", &MobileButtonHandler::buttonPressed);
        f("direction", &MobileButtonHandler::direction);
        f("buttonPress", &MobileButtonHandler::buttonPress);
        f("buttonPressAlt", &MobileButtonHandler::buttonPressAlt);
        f("stop", &MobileButtonHandler::stop);
    }
};
