/*
 * Switches one menu panel by buttons and lets the player reopen the consent question. OnCreate
 * hides the panel, so it starts closed whatever its state in the scene.
 */
#include "UIManager.h"

#include "engine/core/World.h"
#include "engine/prefs/Prefs.h"
#include "game/Outros Scripts/PrefsKeys.h"

void UIManager::Fields(engine::FieldList<UIManager>& f) {
    f("panelMenu", &UIManager::panelMenu);
    f("ShowBtn", &UIManager::ShowBtn);
    f("HideBtn", &UIManager::HideBtn);
    f("AdsSettingsBtn", &UIManager::AdsSettingsBtn);
}

void UIManager::OnCreate() { HideMenu(); }

void UIManager::OnStart() {
    if (auto* b = ShowBtn.get()) b->onClick.AddListener([this] { ShowMenu(); });
    if (auto* b = HideBtn.get()) b->onClick.AddListener([this] { HideMenu(); });
    if (auto* b = AdsSettingsBtn.get()) b->onClick.AddListener([this] { OnUserClickAdsSettings(); });
}

void UIManager::ShowMenu() {
    if (auto* p = panelMenu.get()) p->SetActive(true);
}

void UIManager::HideMenu() {
    if (auto* p = panelMenu.get()) p->SetActive(false);
}

void UIManager::OnUserClickAdsSettings() {
    // Written before the scene load, so the start-up check no longer finds the 0 or 1 of the
    // earlier answer.
    world().prefs().SetInt(PrefsKeys::npa, PrefsKeys::npaDefault);
    world().scenes().LoadScene(0);
}

ENGINE_COMPONENT(UIManager);
