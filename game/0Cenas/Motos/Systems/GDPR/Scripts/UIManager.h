#pragma once
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Button.h"

// The menu's panel switch and its ad-settings button, which forgets the consent answer and asks again.
class UIManager : public engine::Component {
public:
    engine::Ref<engine::SceneObject> panelMenu;     ///< a menu panel shown and hidden by buttons
    engine::Ref<engine::Button> ShowBtn;            ///< shows panelMenu
    engine::Ref<engine::Button> HideBtn;            ///< hides panelMenu
    engine::Ref<engine::Button> AdsSettingsBtn;     ///< the privacy / ad-settings button

    void OnCreate() override;
    void OnStart() override;

    void ShowMenu();
    void HideMenu();
    /// Forgets the consent answer and returns to the start-up scene, which asks again.
    void OnUserClickAdsSettings();

    static void Fields(engine::FieldList<UIManager>& f);
};
