#include "game/0Cenas/Motos/Systems/Oficina/Scripts/ModPiece.h"

ENGINE_COMPONENT(ModPiece);

using engine::Color;

void ModPiece::Fields(engine::FieldList<ModPiece>& f) {
    f("pieceName", &ModPiece::pieceName);
    f("pieceImg", &ModPiece::pieceImg);
    f("PrimaryColor", &ModPiece::PrimaryColor);
    f("SecondaryColor", &ModPiece::SecondaryColor);
}

void ModPiece::GetMaterials() {
    if (primaryId_ < 0) {
        primaryId_ = primary.OnValueChanged([this](const Color& a, const Color& b) { OnChangedPrimary(a, b); });
        secondaryId_ = secondary.OnValueChanged([this](const Color& a, const Color& b) { OnChangedSecondary(a, b); });
    }
    thisMr = GetComponent<engine::MeshRenderer>();
    auto lookUp = [&](MaterialWithName& slot, const char* name, engine::Replicated<Color>& value) {
        if (!slot.enabled) return;
        slot.material = thisMr ? thisMr->material(slot.index) : nullptr;
        slot.name = name;
        // A slot index past the renderer's list stays empty rather than painting the last material twice.
        if (slot.material && thisMr && slot.index >= int(thisMr->materials.size())) slot.material = nullptr;
        if (slot.material && IsOwner()) value = slot.material->color;
    };
    lookUp(PrimaryColor, "Primary", primary);
    lookUp(SecondaryColor, "Secondary", secondary);
    if (IsOwner()) return;
    if (PrimaryColor.enabled && PrimaryColor.material) PrimaryColor.material->color = primary.Value();
    if (SecondaryColor.enabled && SecondaryColor.material) SecondaryColor.material->color = secondary.Value();
}

void ModPiece::ColorsUpdate() {
    if (PrimaryColor.enabled && PrimaryColor.material) primary = PrimaryColor.material->color;
    if (SecondaryColor.enabled && SecondaryColor.material) secondary = SecondaryColor.material->color;
}

void ModPiece::SetColorPrimary(Color c) {
    if (PrimaryColor.material) PrimaryColor.material->color = c;
}

void ModPiece::SetColorSecondary(Color c) {
    if (SecondaryColor.material) SecondaryColor.material->color = c;
}

void ModPiece::OnChangedPrimary(const Color&, const Color& curr) {
    if (PrimaryColor.enabled && PrimaryColor.material) PrimaryColor.material->color = curr;
}

void ModPiece::OnChangedSecondary(const Color&, const Color& curr) {
    if (SecondaryColor.enabled && SecondaryColor.material) SecondaryColor.material->color = curr;
}

void ModPiece::OnDestroy() {
    if (primaryId_ >= 0) primary.RemoveOnValueChanged(primaryId_);
    if (secondaryId_ >= 0) secondary.RemoveOnValueChanged(secondaryId_);
    primaryId_ = secondaryId_ = -1;
}
