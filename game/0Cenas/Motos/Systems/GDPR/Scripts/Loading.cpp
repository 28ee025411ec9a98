/*
 * Runs the consent question and the timed move to the menus from two timers set in OnStart. The
 * first may open the popup and set the time scale to 0, which also holds back the second. Both
 * answers go through Answer, which stores the choice and lets time run again.
 */
#include "Loading.h"

#include "engine/core/World.h"
#include "engine/prefs/Prefs.h"
#include "game/Outros Scripts/PrefsKeys.h"

namespace {
constexpr int MenuScene = 1;
constexpr int Accepted = 0;
constexpr int Declined = 1;
}  // namespace

void Loading::Fields(engine::FieldList<Loading>& f) {
    f("loadingDelay", &Loading::loadingDelay);
    f("GDPR_Popup", &Loading::GDPR_Popup);
    f("privacyPolicyUrl", &Loading::privacyPolicyUrl);
    f("AcceptBtn", &Loading::AcceptBtn);
    f("CancelBtn", &Loading::CancelBtn);
    f("PrivacyPolicyBtn", &Loading::PrivacyPolicyBtn);
}

void Loading::OnStart() {
    if (auto* b = AcceptBtn.get()) b->onClick.AddListener([this] { OnUserClickAccept(); });
    if (auto* b = CancelBtn.get()) b->onClick.AddListener([this] { OnUserClickCancel(); });
    if (auto* b = PrivacyPolicyBtn.get()) b->onClick.AddListener([this] { OnUserClickPrivacyPolicy(); });
    // With the default loadingDelay of 2, the popup opens at 1 s and the load follows 1 s after
    // the answer; loadingDelay must stay above 1, or the load starts before this check.
    Invoke([this] { CheckForGDPR(); }, 1.0f);
    Invoke([this] { StartGame(); }, loadingDelay);
}

void Loading::CheckForGDPR() {
    if (world().prefs().GetInt(PrefsKeys::npa, PrefsKeys::npaDefault) != -1) return;
    if (auto* popup = GDPR_Popup.get()) popup->SetActive(true);
    world().time().SetTimeScale(0);
}

void Loading::StartGame() { world().scenes().LoadSceneAsync(MenuScene); }

void Loading::Answer(int npa) {
    // Storing 0 or 1 replaces -1, so CheckForGDPR returns early next time.
    world().prefs().SetInt(PrefsKeys::npa, npa);
    if (auto* popup = GDPR_Popup.get()) popup->SetActive(false);
    world().time().SetTimeScale(1);
}

void Loading::OnUserClickAccept() { Answer(Accepted); }
void Loading::OnUserClickCancel() { Answer(Declined); }
void Loading::OnUserClickPrivacyPolicy() { world().app().OpenURL(privacyPolicyUrl); }

ENGINE_COMPONENT(Loading);
