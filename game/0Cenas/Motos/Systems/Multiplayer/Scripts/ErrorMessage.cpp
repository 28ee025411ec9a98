/*
 * Polls the stored error text each frame and opens the panel when it differs from shown_, so an
 * open notice is not reopened and logged every frame.
 */
#include "ErrorMessage.h"

#include "engine/core/World.h"
#include "engine/prefs/Prefs.h"
#include "game/Outros Scripts/PrefsKeys.h"

void ErrorMessage::OnStart() {
    if (auto* b = OkBtn.get()) b->onClick.AddListener([this] { Dismiss(); });
}

void ErrorMessage::OnFrame() {
    const std::string stored = world().prefs().GetString(PrefsKeys::error, PrefsKeys::errorDefault);
    if (stored.empty() || stored == shown_) return;
    shown_ = stored;
    if (auto* t = text.get()) t->text = stored;
    if (auto* p = panel.get()) p->SetActive(true);
    world().log().Info("Room failure shown: " + stored);
}

void ErrorMessage::Dismiss() {
    world().prefs().SetString(PrefsKeys::error, PrefsKeys::errorDefault);  // the store never deletes keys
    // Forgetting the text lets the same failure, stored again later, open the notice once more.
    shown_.clear();
    if (auto* p = panel.get()) p->SetActive(false);
}

ENGINE_COMPONENT(ErrorMessage);
