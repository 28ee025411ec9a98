/*
 * Runs the vehicle menu from one index, SelectedIndexBike. The buttons are bound once at start,
 * and MoveIndex then redraws everything that depends on the index: preview, unlock panel, select
 * button, name and chosen mark. Start-up and unlocking call it with 0 just to redraw. Two stored
 * numbers are kept apart: Selected follows the paging, while IdBike holds the confirmed choice.
 */
#include "SelectMoto.h"

#include "engine/core/World.h"
#include "engine/prefs/Prefs.h"
#include "game/Outros Scripts/PrefsKeys.h"

namespace {
constexpr int WorldScene = 2;
}

void SelectMoto::Fields(engine::FieldList<SelectMoto>& f) {
    f("bikes", &SelectMoto::bikes);
    f("SubscribePanels", &SelectMoto::SubscribePanels);
    f("SelectBtn", &SelectMoto::SelectBtn);
    f("PreviousBtn", &SelectMoto::PreviousBtn);
    f("NextBtn", &SelectMoto::NextBtn);
    f("PlayBtn", &SelectMoto::PlayBtn);
    f("BikeName", &SelectMoto::BikeName);
    f("SelectedMark", &SelectMoto::SelectedMark);
}

void SelectMoto::OnStart() {
    if (auto* b = PreviousBtn.get()) b->onClick.AddListener([this] { MoveIndex(-1); });
    if (auto* b = NextBtn.get()) b->onClick.AddListener([this] { MoveIndex(1); });
    if (auto* b = PlayBtn.get()) b->onClick.AddListener([this] { PlayGame(); });
    if (SelectBtn)
        if (auto* b = SelectBtn->GetComponent<engine::Button>()) b->onClick.AddListener([this] { MotoSelect(); });
    engine::Prefs& prefs = world().prefs();
    for (size_t i = 0; i < bikes.size(); ++i)
        bikes[i].isUnlocked = prefs.GetInt(PrefsKeys::bikeUnlocked(int(i)), PrefsKeys::bikeUnlockedDefault) == 1;
    SelectedIndexBike = prefs.GetInt(PrefsKeys::IdBike, PrefsKeys::IdBikeDefault);
    // Only the stored number is repaired here; MoveIndex(0) brings the index itself into range.
    // With five vehicles and a stored 7, the preference becomes 0 and vehicle 0 is shown.
    if (SelectedIndexBike < 0 || SelectedIndexBike >= int(bikes.size())) prefs.SetInt(PrefsKeys::IdBike, 0);
    MoveIndex(0);
    world().app().SetTargetFrameRate(60);
}

void SelectMoto::MoveIndex(int amount) {
    if (bikes.empty()) return;
    const int last = int(bikes.size()) - 1;
    int next = SelectedIndexBike + amount;
    // Stepping past an end lands on the opposite end and carries no remainder. With five vehicles,
    // 4 + 1 gives 0 and 0 - 1 gives 4, but 3 + 4 also gives 0.
    if (next < 0) next = last;
    else if (next > last) next = 0;
    const int hidden = SelectedIndexBike < 0 || SelectedIndexBike > last ? 0 : SelectedIndexBike;
    // Hiding must come before showing: on a redraw, or with a single vehicle, both indices are the
    // same and the reverse order would leave the preview hidden.
    if (auto* o = bikes[hidden].bikeObj.get()) o->SetActive(false);
    if (auto* o = bikes[next].bikeObj.get()) o->SetActive(true);
    SelectedIndexBike = next;
    const Bike& shown = bikes[next];
    // All panels are switched off first, so at most the one belonging to a locked vehicle is left
    // on. A panel number outside the list shows none.
    for (auto& panel : SubscribePanels)
        if (panel) panel->SetActive(false);
    if (shown.locked() && shown.PanelSelected >= 0 && shown.PanelSelected < int(SubscribePanels.size()))
        if (auto* panel = SubscribePanels[shown.PanelSelected].get()) panel->SetActive(true);
    if (SelectBtn)
        if (auto* b = SelectBtn->GetComponent<engine::Button>()) b->interactable = !shown.locked();
    if (auto* label = BikeName.get()) label->text = shown.name;
    world().prefs().SetInt(PrefsKeys::Selected, next);
    ShowChosenMark();
    world().log().Info("Vehicle " + std::to_string(hidden) + " hidden; locked: " + (shown.locked() ? "True" : "False"));
}

void SelectMoto::ShowChosenMark() {
    // The stored choice is compared with the index, so SelectedIndexBike must already be updated
    // when this is called.
    if (auto* mark = SelectedMark.get())
        mark->SetActive(world().prefs().GetInt(PrefsKeys::IdBike, PrefsKeys::IdBikeDefault) == SelectedIndexBike);
}

void SelectMoto::MotoSelect() {
    world().prefs().SetInt(PrefsKeys::IdBike, SelectedIndexBike);
    ShowChosenMark();
}

void SelectMoto::PlayGame() {
    world().prefs().SetInt(PrefsKeys::Mode, PrefsKeys::ModeLocalHost);
    world().scenes().LoadScene(WorldScene);
}

void SelectMoto::UnlockMoto(const std::string& link) {
    world().log().Info("Unlocked!");
    if (SelectedIndexBike >= 0 && SelectedIndexBike < int(bikes.size())) {
        // The flag serves this menu and the preference serves later starts. Both are set before
        // the redraw, which reads the flag to hide the panel and enable the select button.
        bikes[SelectedIndexBike].isUnlocked = true;
        world().prefs().SetInt(PrefsKeys::bikeUnlocked(SelectedIndexBike), 1);
    }
    MoveIndex(0);
    world().app().OpenURL(link);  // only http and https addresses, started without a shell
}

ENGINE_COMPONENT(SelectMoto);
