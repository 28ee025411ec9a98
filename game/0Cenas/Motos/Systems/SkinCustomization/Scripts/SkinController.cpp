/*
 * Carries the owner's saved clothing choice to each copy of the vehicle as one replicated string.
 * OnStart reads the table the menu published, finds the vehicle's own cloth objects by name and
 * builds a private table from them. The owner then writes StoredChoice into the replicated value,
 * and OnChange decodes it on every copy. The string holds no names, so the peers' tables must have
 * the same order.
 */
#include "game/0Cenas/Motos/Systems/SkinCustomization/Scripts/SkinController.h"

#include <cctype>
#include <cstdio>

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/prefs/Prefs.h"
#include "game/0Cenas/Motos/Systems/SkinCustomization/Scripts/SkinSelector.h"

ENGINE_COMPONENT(SkinController);

using namespace engine;

void SkinController::OnStart() {
    auto table = SkinSelector::Customizations.get(world());
    // Without the menu's editor in this run the rider keeps the template's clothes and nothing is sent.
    if (!table) return;
    names.clear();
    for (const SkinCustomization& c : *table)
        for (const ClothPiece& p : c.pieces) names.push_back(p.objectName);
    // The set merges repeated names, so each name is searched for once.
    objects = std::set<std::string>(names.begin(), names.end());
    objectsFound.clear();
    // Depth-first search with an explicit stack. Children are pushed in reverse so that the first
    // child is visited first, and a name is erased once found, so the first object bearing it
    // wins. The search ends early when no names are left.
    std::vector<Transform*> open{&transform()};
    while (!open.empty() && !objects.empty()) {
        Transform* at = open.back();
        open.pop_back();
        if (auto it = objects.find(at->sceneObject().name); it != objects.end()) {
            objectsFound[*it] = &at->sceneObject();
            objects.erase(it);
        }
        for (auto ch = at->children().rbegin(); ch != at->children().rend(); ++ch) open.push_back(*ch);
    }
    names.clear();
    objects.clear();
    customizations.clear();
    for (const SkinCustomization& c : *table) {
        SkinCustomization own{c.name, {}, 0};
        for (const ClothPiece& p : c.pieces) {
            ClothPiece mine;
            mine.objectName = p.objectName;
            // A cloth this vehicle lacks stays null but keeps its place in the list, so the piece
            // numbers still agree with the menu's.
            if (auto it = objectsFound.find(p.objectName); it != objectsFound.end()) mine.cloth = it->second;
            mine.textures = p.textures;
            // The menu table's material position: a multi-material cloth takes its texture where the editor put it.
            mine.indexOfMaterialToChange = p.indexOfMaterialToChange;
            own.pieces.push_back(std::move(mine));
        }
        customizations.push_back(std::move(own));
    }
    changeId_ = values.OnValueChanged([this](const FixedText512& a, const FixedText512& b) { OnChange(a.str(), b.str()); });
    if (IsOwner()) values = StoredChoice();
    // The direct call applies a value that was already there before the listener was added.
    OnChange("", values.Value().str());
}

std::string SkinController::StoredChoice() {
    Prefs& prefs = world().prefs();
    std::string out;
    for (const SkinCustomization& c : customizations) {
        // Limiting the count to 100 keeps the piece number at 99 or less, so it fits two digits.
        // Piece 3 with texture 12 becomes "0312".
        const int cloth = SkinClamp(prefs.GetInt(SkinSelector::ClothKey(c.name), 0), std::min(int(c.pieces.size()), 100));
        const int texture = prefs.GetInt(SkinSelector::TextureKey(c.name, cloth), 0);
        char digits[8];
        std::snprintf(digits, sizeof digits, "%02d%02d", cloth, std::clamp(texture, 0, 99));
        out += digits;
    }
    return out;
}

void SkinController::OnChange(const std::string&, const std::string& curr) {
    // Four decimal digits per customisation, nothing else: anything from a peer that is not is ignored.
    if (customizations.empty() || curr.size() != 4 * customizations.size()) return;
    // The whole text is checked before anything is changed, so a bad one is never half applied.
    for (char ch : curr)
        if (!std::isdigit(static_cast<unsigned char>(ch))) return;
    LogInfo("skin " + curr);
    for (size_t j = 0; j < customizations.size(); ++j) {
        const int cloth = (curr[4 * j] - '0') * 10 + (curr[4 * j + 1] - '0');
        const int texture = (curr[4 * j + 2] - '0') * 10 + (curr[4 * j + 3] - '0');
        // The piece is selected first because chosen() depends on it. Numbers too large for this
        // table are clamped by both select calls.
        customizations[j].SelectCloth(cloth);
        if (ClothPiece* p = customizations[j].chosen()) p->SelectTexture(texture);
    }
}

void SkinController::OnDestroy() {
    // The id is still -1 when OnStart left early, and then there is no listener to remove.
    if (changeId_ >= 0) values.RemoveOnValueChanged(changeId_);
    changeId_ = -1;
}
