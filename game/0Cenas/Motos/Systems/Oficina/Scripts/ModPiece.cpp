/*
 * Keeps a piece's two material colours in step with two replicated values. On the owner the colour
 * flows from material to value: the setters paint the material and ColorsUpdate publishes the
 * result. On other copies it flows from value to material, through the change handlers and Paint.
 * GetMaterials has to run first, since it subscribes to the values and finds the materials that
 * painting needs.
 */
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/ModPiece.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/core/World.h"

ENGINE_COMPONENT(ModPiece);

using engine::Color;

void ModPiece::Fields(engine::FieldList<ModPiece>& f) {
    f("pieceName", &ModPiece::pieceName);
    f("pieceImg", &ModPiece::pieceImg);
    f("PrimaryColor", &ModPiece::PrimaryColor);
    f("SecondaryColor", &ModPiece::SecondaryColor);
}

void ModPiece::GetMaterials() {
    // The lookup can run again; an id already set keeps the handlers from being registered twice.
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
        // The owner's material supplies the starting value; other copies must keep the value they
        // received.
        if (slot.material && IsOwner()) value = slot.material->color;
    };
    lookUp(PrimaryColor, "Primary", primary);
    lookUp(SecondaryColor, "Secondary", secondary);
    // The other copies go on to paint the current values, which may have been set before the
    // handlers were registered.
    if (IsOwner()) return;
    Paint(PrimaryColor, primary.Value());
    Paint(SecondaryColor, secondary.Value());
}

std::string ModPiece::Hex(Color c) {
    // Clamping keeps each channel to two hex digits: 0.5 gives 127.5, rounded to 128 and printed
    // as 80, while 1.7 gives FF.
    auto byte = [](float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", byte(c.r), byte(c.g), byte(c.b));
    return text;
}

void ModPiece::Paint(MaterialWithName& slot, Color c) {
    // Returning on an equal colour makes the handler do nothing on an owner whose material already
    // has the published colour, and keeps repeats out of the log.
    if (!slot.enabled || !slot.material || slot.material->color == c) return;
    slot.material->color = c;
    // Another rider's colour, as this copy now draws it.
    if (!IsOwner())
        world().log().Info("Workshop: client " + std::to_string(OwnerClientId()) + "'s vehicle paints " + pieceName + " " +
                           slot.name + " " + Hex(c));
}

void ModPiece::ColorsUpdate() {
    if (PrimaryColor.enabled && PrimaryColor.material) primary = PrimaryColor.material->color;
    if (SecondaryColor.enabled && SecondaryColor.material) secondary = SecondaryColor.material->color;
}

// Changes only the local material; the replicated value follows when ColorsUpdate runs, so several
// colours can be tried before one is published.
void ModPiece::SetColorPrimary(Color c) {
    if (PrimaryColor.material) PrimaryColor.material->color = c;
}

void ModPiece::SetColorSecondary(Color c) {
    if (SecondaryColor.material) SecondaryColor.material->color = c;
}

void ModPiece::OnChangedPrimary(const Color&, const Color& curr) { Paint(PrimaryColor, curr); }

void ModPiece::OnChangedSecondary(const Color&, const Color& curr) { Paint(SecondaryColor, curr); }

void ModPiece::OnDestroy() {
    // An id of -1 means GetMaterials never ran, so there is no handler to remove.
    if (primaryId_ >= 0) primary.RemoveOnValueChanged(primaryId_);
    if (secondaryId_ >= 0) secondary.RemoveOnValueChanged(secondaryId_);
    primaryId_ = secondaryId_ = -1;
}
