/*
 * Flips an object's active state on each button click, after OnStart has hooked up the button and
 * applied StartActive.
 */
#include "ToggleObject.h"

#include "game/Outros Scripts/OnClick.h"

void ToggleObject::Fields(engine::FieldList<ToggleObject>& f) {
    f("Object2Toggle", &ToggleObject::Object2Toggle);
    f("StartActive", &ToggleObject::StartActive);
    f("button", &ToggleObject::button);
}

void ToggleObject::OnStart() {
    OnClick(*this, button, [this] { Toggle(); });
    toggle = StartActive;
    if (auto* o = Object2Toggle.get()) o->SetActive(toggle);
}

void ToggleObject::Toggle() {
    // The next state follows this flag, not the object's own active state.
    toggle = !toggle;
    if (auto* o = Object2Toggle.get()) o->SetActive(toggle);
}

ENGINE_COMPONENT(ToggleObject);
