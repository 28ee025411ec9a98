#pragma once
#include "engine/ui/PointerHandler.h"
#include "engine/ui/UiEvent.h"
#include "engine/ui/Widget.h"

namespace engine {

// An on/off switch: a box at the left of its rectangle with a check mark; a click flips it.
class Toggle : public Widget, public PointerHandler {
public:
    bool isOn = false;                            ///< current state
    bool interactable = true;
    Color checkColor{0.16f, 0.55f, 0.95f, 1};     ///< colour of the mark
    UiEvent<bool> onValueChanged;                 ///< new state, after a click or SetIsOn

    /// Sets the state, notifying listeners when it changes.
    void SetIsOn(bool on);
    void SetIsOnWithoutNotify(bool on) { isOn = on; }

    void OnPointerClick(const PointerEvent&) override;
    void Draw(UiPainter& p) override;

    static void Fields(FieldList<Toggle>& f) {
        f.Base<Widget>();
        f("isOn", &Toggle::isOn);
        f("interactable", &Toggle::interactable);
        f("checkColor", &Toggle::checkColor);
    }
};

}  // namespace engine
