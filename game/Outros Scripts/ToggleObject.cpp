#include "ToggleObject.h"

void ToggleObject::Fields(engine::FieldList<ToggleObject>& f) {
    f("Object2Toggle", &ToggleObject::Object2Toggle);
    f("StartActive", &ToggleObject::StartActive);
    f("button", &ToggleObject::button);
}

void ToggleObject::OnStart() {
    engine::Button* b = button ? button.get() : GetComponent<engine::Button>();
    if (b) b->onClick.AddListener([this] { Toggle(); });
    toggle = StartActive;
    if (auto* o = Object2Toggle.get()) o->SetActive(toggle);
}

void ToggleObject::Toggle() {
    toggle = !toggle;
    if (auto* o = Object2Toggle.get()) o->SetActive(toggle);
}

ENGINE_COMPONENT(ToggleObject);
