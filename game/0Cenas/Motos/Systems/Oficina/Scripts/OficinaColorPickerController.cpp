/*
 * Carries colours both ways between the scene's picker and the piece held by the slot dropdown. A
 * change on the picker is painted into the slot named by the dropdown's text, and a newly selected
 * slot sends its material's colour back to the picker.
 */
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/OficinaColorPickerController.h"

#include "engine/core/World.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/ModPiece.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/OficinaDropdownController.h"

ENGINE_COMPONENT(OficinaColorPickerController);

using namespace engine;

void OficinaColorPickerController::OnCreate() {
    if (!Instance.get(world())) Instance.get(world()) = this;
    picker_ = GetComponent<ColorPicker>();
    if (picker_) picker_->onColorChanged.AddListener([this](Color c) { ChangeColorFalse(c); });
}

void OficinaColorPickerController::UpdateController(World& w, int index, ModPiece* p) {
    if (!p) return;
    auto* picker = w.FindObjectOfType<ColorPicker>(true);
    const MaterialWithName& slot = index == 1 ? p->SecondaryColor : p->PrimaryColor;
    // Set without notifying, because a notification would run ChangeColorFalse and paint the
    // colour back into a slot.
    if (picker && slot.material) picker->SetColorWithoutNotify(slot.material->color);
}

void OficinaColorPickerController::ChangeColorFalse(Color c) {
    OficinaDropdownController* dd = OficinaDropdownController::Instance.get(world()).get();
    if (!dd) return;
    if (ModPiece* p = dd->piece.get()) {
        // Any text other than "Primary", the empty one included, paints the secondary slot.
        if (dd->GetValue() == "Primary") p->SetColorPrimary(c);
        else p->SetColorSecondary(c);
    }
    if (picker_) picker_->startingColor = c;
}
