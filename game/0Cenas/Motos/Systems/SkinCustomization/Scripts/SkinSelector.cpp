/*
 * Lets the player edit the rider's clothes in the menu and publishes the table for the vehicles to
 * copy. OnStart moves the configured list into a shared table, loads the stored choice, shows it
 * and binds the buttons. Edits change the table and the visible clothes at once, but reach the
 * preferences only through SaveAll. Vehicles take their choice from the preferences, so unsaved
 * edits do not show on them.
 */
#include "game/0Cenas/Motos/Systems/SkinCustomization/Scripts/SkinSelector.h"

#include "engine/core/World.h"
#include "engine/prefs/Prefs.h"
#include "engine/ui/Text.h"

ENGINE_COMPONENT(SkinSelector);

using namespace engine;

void SkinSelector::Fields(FieldList<SkinSelector>& f) {
    f("customizations", &SkinSelector::customizations);
    f("prevCustomizationBtn", &SkinSelector::prevCustomizationBtn);
    f("nextCustomizationBtn", &SkinSelector::nextCustomizationBtn);
    f("prevClothBtn", &SkinSelector::prevClothBtn);
    f("nextClothBtn", &SkinSelector::nextClothBtn);
    f("prevTextureBtn", &SkinSelector::prevTextureBtn);
    f("nextTextureBtn", &SkinSelector::nextTextureBtn);
    f("saveBtn", &SkinSelector::saveBtn);
    f("resetBtn", &SkinSelector::resetBtn);
    f("customizationLabel", &SkinSelector::customizationLabel);
}

void SkinSelector::OnStart() {
    // Names are taken from the cloth objects before the table is published, because a vehicle
    // finds its own copies by these names.
    for (SkinCustomization& c : customizations)
        for (ClothPiece& p : c.pieces)
            if (p.cloth) p.objectName = p.cloth->name;
    // From here on the list lives in the shared table and customizations is empty, so later code
    // must go through table(). The world's slot shares ownership, so the table does not depend on
    // this component alone to stay alive.
    table_ = std::make_shared<std::vector<SkinCustomization>>(std::move(customizations));
    customizations.clear();
    Customizations.get(world()) = table_;
    Prefs& prefs = world().prefs();
    for (SkinCustomization& c : table()) {
        c.indexOfPiece = SkinClamp(prefs.GetInt(ClothKey(c.name), 0), int(c.pieces.size()));
        if (ClothPiece* p = c.chosen()) p->indexSelected = prefs.GetInt(TextureKey(c.name, c.indexOfPiece), 0);
    }
    ResetAll();
    // A button that is not assigned is skipped, so the menu works with only some of them.
    auto bind = [](Ref<Button>& b, std::function<void()> f) {
        if (b) b->onClick.AddListener(std::move(f));
    };
    bind(prevCustomizationBtn, [this] { SelectCustomization(selected - 1); });
    bind(nextCustomizationBtn, [this] { SelectCustomization(selected + 1); });
    bind(prevClothBtn, [this] { IterateClothes(-1); });
    bind(nextClothBtn, [this] { IterateClothes(1); });
    bind(prevTextureBtn, [this] { IterateTextures(-1); });
    bind(nextTextureBtn, [this] { IterateTextures(1); });
    bind(saveBtn, [this] { SaveAll(); });
    bind(resetBtn, [this] { ResetAll(); });
    ShowLabel();
}

void SkinSelector::ShowLabel() {
    if (customizationLabel && !table().empty())
        customizationLabel->text = (table())[size_t(SkinClamp(selected, int(table().size())))].name;
}

void SkinSelector::SelectCustomization(int index) {
    // The choice of customisation stops at both ends, unlike clothes and textures, which wrap
    // around: a step back from 0 stays at 0.
    selected = SkinClamp(index, int(table().size()));
    ShowLabel();
}

void SkinSelector::IterateClothes(int amount) {
    if (table().empty()) return;
    (table())[size_t(SkinClamp(selected, int(table().size())))].IterateClothes(amount);
}

void SkinSelector::IterateTextures(int amount) {
    if (table().empty()) return;
    if (ClothPiece* p = (table())[size_t(SkinClamp(selected, int(table().size())))].chosen())
        p->IterateTexture(amount);
}

void SkinSelector::SaveAll() {
    Prefs& prefs = world().prefs();
    for (SkinCustomization& c : table()) {
        prefs.SetInt(ClothKey(c.name), c.indexOfPiece);
        // The texture key includes the piece number, so only the chosen piece's texture is
        // written. Saving piece 2 leaves the texture stored earlier for piece 1 untouched.
        if (ClothPiece* p = c.chosen()) prefs.SetInt(TextureKey(c.name, c.indexOfPiece), p->indexSelected);
    }
}

// Returns to the last saved choice, with 0 for anything never saved. Pieces other than the chosen
// one keep the texture index they have in the table.
void SkinSelector::ResetAll() {
    Prefs& prefs = world().prefs();
    for (SkinCustomization& c : table()) {
        const int cloth = prefs.GetInt(ClothKey(c.name), 0);
        const int texture = prefs.GetInt(TextureKey(c.name, cloth), 0);
        // The piece must be selected before chosen() is asked for, or the texture would go to the
        // piece shown before.
        c.SelectCloth(cloth);
        if (ClothPiece* p = c.chosen()) p->SelectTexture(texture);
    }
}
