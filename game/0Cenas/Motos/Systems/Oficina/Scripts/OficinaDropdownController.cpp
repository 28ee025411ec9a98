/*
 * Ties the slot dropdown to the piece being edited. SetOptions stores the piece and refills the
 * list, a selection change passes both piece and index to the picker's UpdateController, and
 * GetValue tells the picker which slot to paint.
 */
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/OficinaDropdownController.h"

#include "engine/core/World.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/ModPiece.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/OficinaColorPickerController.h"

ENGINE_COMPONENT(OficinaDropdownController);

using namespace engine;

OficinaDropdownController* OficinaDropdownController::Find(World& w) {
    if (auto* i = Instance.get(w).get()) return i;
    return w.FindObjectOfType<OficinaDropdownController>(true);
}

void OficinaDropdownController::OnCreate() {
    if (!Instance.get(world())) Instance.get(world()) = this;
    Box();
}

// Looks the dropdown up on demand, because callers that come through Find may arrive before
// OnCreate has run. The listening_ flag keeps the listener single however often this is called.
Dropdown* OficinaDropdownController::Box() {
    if (!dropdown) dropdown = GetComponent<Dropdown>();
    if (dropdown && !listening_) {
        dropdown->onValueChanged.AddListener([this](int i) { SelectMaterial(i); });
        listening_ = true;
    }
    return dropdown.get();
}

void OficinaDropdownController::SetOptions(const std::vector<std::string>& options, ModPiece* p) {
    Dropdown* d = Box();
    piece = p;
    if (!d) return;
    d->ClearOptions();
    d->AddOptions(options);
    d->RefreshShownValue();
}

std::string OficinaDropdownController::GetValue() {
    Dropdown* d = Box();
    return d ? d->captionTextValue() : std::string();
}

void OficinaDropdownController::SelectMaterial(int index) {
    OficinaColorPickerController::UpdateController(world(), index, piece.get());
}
