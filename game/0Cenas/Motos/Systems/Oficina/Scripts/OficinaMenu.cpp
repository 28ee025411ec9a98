/*
 * Shows one list of buttons at a time under the contents panel, either the local vehicle's
 * categories or the pieces of one category. Both builders clear the old buttons first, then store
 * on each new button's holder what it stands for. onPieces records which list is up, and
 * OficinaSystem reads it to tell whether going back means the categories or the way out.
 */
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/OficinaMenu.h"

#include "engine/core/World.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/Category.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/CategoryHolder.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/ModPiece.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/OficinaController.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/PieceHolder.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/PieceThumbnail.h"

ENGINE_COMPONENT(OficinaMenu);

using namespace engine;

void OficinaMenu::OnStart() {
    player = OficinaController::Owner.get(world());
    GetCategorias();
    if (!Instance.get(world())) Instance.get(world()) = this;
}

void OficinaMenu::Clear() {
    for (auto& b : Contents)
        if (b) world().Destroy(*b);
    Contents.clear();
}

// Gives null when the template or the panel is missing or nothing was made, and callers then skip
// the entry. Contents therefore receives only buttons that exist, which Clear later destroys.
SceneObject* OficinaMenu::Add(const TemplateRef& prefab, const std::string& label) {
    if (!prefab || !ContentsPanel) return nullptr;
    SceneObject* b = world().Instantiate(prefab, &ContentsPanel->transform(), false);
    if (!b) return nullptr;
    Contents.emplace_back(b);
    if (auto* t = b->GetComponentInChildren<Text>(true)) t->text = label;
    return b;
}

void OficinaMenu::GetCategorias() {
    Clear();
    // A new local vehicle (after a respawn of the player object) replaces the one taken at start.
    if (OficinaController* owner = OficinaController::Owner.get(world()).get()) player = owner;
    if (player)
        for (auto& c : player->categories) {
            if (!c) continue;
            if (SceneObject* b = Add(categoriaPrefab, c->categoryName))
                if (auto* h = b->GetComponent<CategoryHolder>()) h->Category = c;
        }
    onPieces = false;
    // The colour panel goes away with the piece list; GetPieces leaves it as it was.
    if (ColorSelector) ColorSelector->SetActive(false);
}

// A picture drawn for a piece is kept in its pieceImg, so opening the list again reuses it unless
// the result was empty.
void OficinaMenu::GetPieces(::Category* c) {
    Clear();
    if (c)
        for (size_t i = 0; i < c->pieces.size(); ++i) {
            ModPiece* piece = c->pieces[i].get();
            if (!piece) continue;
            SceneObject* b = Add(PiecePrefab, piece->pieceName);
            if (!b) continue;
            // Without a picture of its own in the content, the piece's picture is drawn from its mesh.
            if (piece->pieceImg.empty()) piece->pieceImg = PieceThumbnail::For(*piece);
            if (b->transform().childCount() > 1)
                if (auto* img = b->transform().GetChild(1)->sceneObject().GetComponent<Image>()) img->texture = piece->pieceImg;
            if (auto* h = b->GetComponent<PieceHolder>()) {
                h->piece = piece;
                // The position in c->pieces, not among the buttons: if entry 1 is null, entry 2
                // becomes the second button but keeps index 2.
                h->index = int(i);
                h->thisCategory = c;
            }
        }
    onPieces = true;
}
