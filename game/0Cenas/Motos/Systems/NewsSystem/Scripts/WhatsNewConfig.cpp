/*
 * Compares the stored version text with the running one at start; any difference, a downgrade
 * included, opens the panels.
 */
#include "WhatsNewConfig.h"

#include "engine/core/Application.h"
#include "engine/core/World.h"
#include "engine/prefs/Prefs.h"
#include "game/Outros Scripts/PrefsKeys.h"

void WhatsNewConfig::OnStart() {
    const std::string version = engine::Application::version();
    engine::Prefs& prefs = world().prefs();
    if (prefs.GetString(PrefsKeys::LastVersion, PrefsKeys::LastVersionDefault) != version)
        for (auto& panel : NovidadesBackgrounds)
            if (panel) panel->SetActive(true);
    // Written only after the comparison above, since an earlier write would make both texts equal
    // and keep the panels closed.
    prefs.SetString(PrefsKeys::LastVersion, version);
}

ENGINE_COMPONENT(WhatsNewConfig);
