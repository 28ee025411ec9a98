/*
 * Fills the input from the preferences at start and, on a click of the button, writes it back
 * under the same key if its length fits.
 */
#include "NameSelect.h"

#include "Utf16Text.h"
#include "engine/core/World.h"
#include "engine/prefs/Prefs.h"
#include "game/Outros Scripts/PrefsKeys.h"

void NameSelect::Fields(engine::FieldList<NameSelect>& f) {
    f("name", &NameSelect::name);
    f("warning", &NameSelect::warning);
    f("SaveBtn", &NameSelect::SaveBtn);
}

void NameSelect::OnStart() {
    if (auto* b = SaveBtn.get()) b->onClick.AddListener([this] { SaveName(); });
    if (auto* input = name.get())
        input->SetTextWithoutNotify(world().prefs().GetString(PrefsKeys::playername, PrefsKeys::playernameDefault));
}

void NameSelect::SaveName() {
    engine::InputField* input = name.get();
    if (!input) return;
    const size_t length = Utf16Text::Length(input->text);
    const bool fits = length >= 2 && length <= 32;
    if (fits) world().prefs().SetString(PrefsKeys::playername, input->text);
    // An accepted name also hides the warning of an earlier refusal; a refused one leaves the
    // stored name untouched.
    if (auto* w = warning.get()) w->SetActive(!fits);
}

ENGINE_COMPONENT(NameSelect);
