/*
 * Handles a click on a workshop piece button: makes the piece the active one of its category, then
 * points the colour dropdown and picker at the piece's enabled colour slots. The piece chosen last
 * is kept per world and shared by the buttons, so a click first sends the colours of the piece
 * chosen before it. The dropdown is filled before the picker is set, because the dropdown's value
 * decides which slot the picker shows.
 */
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/PieceHolder.h"

#include <string>
#include <vector>

#include "engine/core/World.h"
#include "engine/ui/Button.h"
#include "engine/ui/ColorPicker.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/Category.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/ModPiece.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/OficinaDropdownController.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/OficinaMenu.h"

ENGINE_COMPONENT(PieceHolder);

using namespace engine;

void PieceHolder::OnStart() {
    if (auto* b = GetComponent<Button>()) b->onClick.AddListener([this] { SetPiece(); });
}

void PieceHolder::SetPiece() {
    World& w = world();
    if (!thisCategory) return;
    // Colour edits on the previous piece reach the other players now.
    if (ModPiece* prev = lastPiece.get(w).get()) prev->ColorsUpdate();
    thisCategory->active = index;
    if (index < 0 || size_t(index) >= thisCategory->pieces.size()) return;
    ModPiece* p = thisCategory->pieces[size_t(index)].get();
    if (!p) return;
    // The picker below reads slot.material->color, so materials are fetched first, and only when
    // an enabled slot has none yet.
    if ((p->PrimaryColor.enabled && !p->PrimaryColor.material) ||
        (p->SecondaryColor.enabled && !p->SecondaryColor.material))
        p->GetMaterials();
    std::vector<std::string> names;
    if (p->PrimaryColor.enabled) names.push_back(p->PrimaryColor.name);
    if (p->SecondaryColor.enabled) names.push_back(p->SecondaryColor.name);
    OficinaDropdownController* dd = OficinaDropdownController::Find(w);
    if (dd) dd->SetOptions(names, p);
    OficinaMenu* menu = OficinaMenu::Instance.get(w) ? OficinaMenu::Instance.get(w).get() : w.FindObjectOfType<OficinaMenu>(true);
    SceneObject* selector = menu ? menu->ColorSelector.get() : nullptr;
    if (!names.empty() && selector) {
        // Without a dropdown the primary slot wins if it is enabled; a piece with only a secondary
        // slot then shows the secondary colour.
        const bool primarySelected = dd ? dd->GetValue() == "Primary" : p->PrimaryColor.enabled;
        const MaterialWithName& slot = primarySelected ? p->PrimaryColor : p->SecondaryColor;
        if (auto* picker = selector->GetComponentInChildren<ColorPicker>(true); picker && slot.material)
        {
            // The picker may start only now, when its panel first shows: it starts on this colour.
            picker->startingColor = slot.material->color;
            picker->SetColorWithoutNotify(slot.material->color);
        }
    }
    if (selector) selector->SetActive(!names.empty());
    lastPiece.get(w) = p;
}
