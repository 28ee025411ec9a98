/*
 * Holds the index arithmetic and the display steps shared by the menu and the vehicles. Iterate
 * calls wrap around and Select calls clamp, and both finish by updating the scene. A change of
 * piece also puts on that piece's texture.
 */
#include "game/0Cenas/Motos/Systems/SkinCustomization/Scripts/SkinCustomization.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/render/MeshRenderer.h"

int SkinStep(int index, int amount, int count) {
    const int next = index + amount;
    if (next > count - 1) return 0;
    // The max covers an empty list, where count - 1 would be -1: stepping back from 0 gives 0.
    if (next < 0) return std::max(count - 1, 0);
    return next;
}

int SkinClamp(int index, int count) { return count <= 0 ? 0 : std::clamp(index, 0, count - 1); }

void ClothPiece::IterateTexture(int amount) {
    indexSelected = SkinStep(indexSelected, amount, int(textures.size()));
    UpdateTexture();
}

void ClothPiece::SelectTexture(int index) {
    indexSelected = SkinClamp(index, int(textures.size()));
    UpdateTexture();
}

void ClothPiece::UpdateTexture() {
    if (textures.empty() || !cloth) return;
    auto* r = cloth->GetComponent<engine::MeshRenderer>();
    // A material index the renderer does not have leaves the cloth as it is.
    if (!r || indexOfMaterialToChange < 0 || size_t(indexOfMaterialToChange) >= r->materials.size()) return;
    r->material(indexOfMaterialToChange)->mainTexture = textures[size_t(SkinClamp(indexSelected, int(textures.size())))];
}

void SkinCustomization::IterateClothes(int amount) {
    indexOfPiece = SkinStep(indexOfPiece, amount, int(pieces.size()));
    UpdateClothes();
}

void SkinCustomization::SelectCloth(int index) {
    indexOfPiece = SkinClamp(index, int(pieces.size()));
    UpdateClothes();
}

void SkinCustomization::UpdateClothes() {
    for (size_t i = 0; i < pieces.size(); ++i)
        if (pieces[i].cloth) pieces[i].cloth->SetActive(int(i) == indexOfPiece);
    engine::LogInfo("skin " + name + ": piece " + std::to_string(indexOfPiece));
    // Each piece remembers its own texture index, so returning to a piece brings back the texture
    // last chosen for it.
    if (ClothPiece* p = chosen()) p->UpdateTexture();
}
