#pragma once
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Button.h"

// The start-up scene: asks once for consent to personalised ads, then loads the menus. The question stops scaled
// time, and the menu load waits on scaled time, so the menus open only after the player answered.
class Loading : public engine::Component {
public:
    float loadingDelay = 2;                         ///< seconds from start until the menus start loading
    engine::Ref<engine::SceneObject> GDPR_Popup;    ///< the consent popup; hidden until needed
    std::string privacyPolicyUrl;                   ///< the privacy-policy page (http or https)
    engine::Ref<engine::Button> AcceptBtn;
    engine::Ref<engine::Button> CancelBtn;
    engine::Ref<engine::Button> PrivacyPolicyBtn;

    void OnStart() override;

    /// Shows the popup and stops time when no answer is stored.
    void CheckForGDPR();
    /// Starts loading the menus.
    void StartGame();
    void OnUserClickAccept();
    void OnUserClickCancel();
    void OnUserClickPrivacyPolicy();

    static void Fields(engine::FieldList<Loading>& f);

private:
    void Answer(int npa);
};
