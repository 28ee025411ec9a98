// Rider skins: the editor's stepping, stored keys and reset, and every copy of a vehicle dressed from the owner's
// saved choice, also for a player who joins later.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/prefs/Prefs.h"
#include "engine/render/MeshRenderer.h"
#include "game/0Cenas/Motos/Systems/SkinCustomization/Scripts/SkinController.h"
#include "game/0Cenas/Motos/Systems/SkinCustomization/Scripts/SkinSelector.h"
#include "tests/support/SignalsKit.h"

using namespace ridekit;

namespace {

// The menu's preview rider and editor, built from the menu scene's own content in World w.
SkinSelector& Editor(World& w) {
    // A preview figure carrying the rider template's cloth objects, with the menu's table pointing at them.
    SceneObject* figure = w.Instantiate("Rider");
    auto* sel = figure->AddComponent<SkinSelector>();
    struct Def { const char* name; std::vector<std::pair<const char*, std::vector<std::string>>> pieces; int material; };
    // The order matters: tests address the helmet as entry 0 and the jacket as entry 1, and the
    // replicated text lists its digits in the same order.
    const Def defs[] = {
        {"Capacete", {{"CapaceteFechado", {"white", "stripes", "checker"}}, {"CapaceteCross", {"stripes", "grid", "noise"}},
                      {"CapaceteAberto", {"white", "noise"}}}, 0},
        {"Jaqueta", {{"JaquetaCouro", {"white", "noise"}}, {"JaquetaEsportiva", {"stripes", "checker", "white"}},
                     {"Colete", {"white", "stripes"}}}, 0},
    };
    for (const Def& d : defs) {
        SkinCustomization c;
        c.name = d.name;
        for (auto& [cloth, textures] : d.pieces) {
            ClothPiece p;
            // Depth-first search with its own stack, starting at the figure itself, since a cloth
            // can hang several levels down under a bone. It stops at the first object with the
            // name.
            std::vector<Transform*> open{&figure->transform()};
            while (!open.empty() && !p.cloth) {
                Transform* t = open.back();
                open.pop_back();
                if (t->sceneObject().name == cloth) p.cloth = &t->sceneObject();
                for (Transform* ch : t->children()) open.push_back(ch);
            }
            // An ASSERT macro cannot be used in a function that returns a reference, so a missing
            // cloth is reported and the table is still completed.
            EXPECT_TRUE(p.cloth) << cloth;
            p.textures = textures;
            // On this helmet the texture belongs to the second material; the other cloths take it
            // on their first.
            p.indexOfMaterialToChange = std::string(cloth) == "CapaceteCross" ? 1 : 0;
            c.pieces.push_back(p);
        }
        sel->customizations.push_back(c);
    }
    return *sel;
}

// Gives the index of the single active piece, -1 when none is active and -2 when several are. With
// pieces 0 and 2 active it goes from -1 to 0 to -2, so a match with an index also proves that the
// others are hidden.
int Shown(SkinCustomization& c) {
    int shown = -1;
    for (size_t i = 0; i < c.pieces.size(); ++i)
        if (c.pieces[i].cloth && c.pieces[i].cloth->activeSelf()) shown = shown == -1 ? int(i) : -2;
    return shown;
}

// Reads the material slot that the piece itself names, so a texture applied to another slot does
// not pass. The cloth must be set and carry a MeshRenderer.
std::string Texture(ClothPiece& p) {
    auto* r = p.cloth->GetComponent<MeshRenderer>();
    return r->material(p.indexOfMaterialToChange)->mainTexture;
}

}  // namespace

TEST(SkinEditor, StepsWrapAroundAndSelectionsClamp) {
    World w(Quiet("skin"));
    Content::Install(w, GameContent());
    SkinSelector& sel = Editor(w);
    w.RunFrame(1.0 / 60);
    SkinCustomization& helmet = sel.table()[0];
    EXPECT_EQ(Shown(helmet), 0);
    struct Step { int amount, expected; };
    // Leaving the range lands on the opposite end whatever the size of the step; it is not a
    // remainder. From 0, +5 gives 0 where 5 modulo 3 would give 2, and -5 gives the last piece, 2.
    for (Step s : {Step{-1, 2}, Step{1, 0}, Step{1, 1}, Step{1, 2}, Step{1, 0}, Step{5, 0}, Step{-5, 2}}) {
        sel.IterateClothes(s.amount);
        EXPECT_EQ(helmet.indexOfPiece, s.expected) << s.amount;
        EXPECT_EQ(Shown(helmet), s.expected);
    }
    // Direct selection clamps instead of wrapping: with two customisations, 9 becomes 1 and -3
    // becomes 0.
    sel.SelectCustomization(9);
    EXPECT_EQ(sel.selected, 1);
    sel.SelectCustomization(-3);
    EXPECT_EQ(sel.selected, 0);
    helmet.SelectCloth(1);
    // Acts on the helmet because the clamped selection above left entry 0 selected. From texture 0
    // a step back wraps to 2, the last of three.
    sel.IterateTextures(-1);
    EXPECT_EQ(helmet.pieces[1].indexSelected, 2);
    EXPECT_EQ(Texture(helmet.pieces[1]), "noise") << "the menu's material position on a two-material cloth";
    helmet.pieces[1].SelectTexture(40);
    EXPECT_EQ(helmet.pieces[1].indexSelected, 2);
}

TEST(SkinEditor, SavesUnderItsKeysKeepsTexturesPerPieceAndResetsUnsavedEdits) {
    World w(Quiet("skin"));
    Content::Install(w, GameContent());
    SkinSelector& sel = Editor(w);
    w.RunFrame(1.0 / 60);
    SkinCustomization& jacket = sel.table()[1];
    sel.SelectCustomization(1);
    jacket.SelectCloth(1);
    jacket.pieces[1].SelectTexture(2);
    sel.SaveAll();
    Prefs& prefs = w.prefs();
    // The piece is stored under "cloth" plus the name, the texture under "texture" plus the name
    // and piece index. The default of -1 tells a missing key from a stored 0.
    EXPECT_EQ(prefs.GetInt("clothJaqueta", -1), 1);
    EXPECT_EQ(prefs.GetInt("textureJaqueta1", -1), 2);

    // Another piece with its own texture: piece 1's stored texture stays.
    jacket.SelectCloth(2);
    jacket.pieces[2].SelectTexture(1);
    sel.SaveAll();
    EXPECT_EQ(prefs.GetInt("clothJaqueta", -1), 2);
    EXPECT_EQ(prefs.GetInt("textureJaqueta2", -1), 1);
    EXPECT_EQ(prefs.GetInt("textureJaqueta1", -1), 2);

    // Unsaved edits, then reset: the saved piece with that piece's saved texture.
    jacket.SelectCloth(0);
    jacket.pieces[0].SelectTexture(1);
    sel.ResetAll();
    EXPECT_EQ(jacket.indexOfPiece, 2);
    EXPECT_EQ(Shown(jacket), 2);
    EXPECT_EQ(jacket.pieces[2].indexSelected, 1);
    // Index 1 is "stripes" in piece 2's own list but "noise" in that of piece 0, so this also
    // shows whose texture was restored.
    EXPECT_EQ(Texture(jacket.pieces[2]), "stripes");
}

TEST(Skins, EveryCopyIsDressedAsSavedAndBadTextsAreIgnored) {
    SkinController* mine = nullptr;
    // The keys are written before the editor is built and gets its first frame, so that the saved
    // look is there from the start.
    Ride r("StreetBike", {0, 0, 0}, 0, [](World& w) {
        w.prefs().SetInt("clothCapacete", 1);
        w.prefs().SetInt("textureCapacete1", 2);
        w.prefs().SetInt("clothJaqueta", 2);
        w.prefs().SetInt("textureJaqueta2", 1);
        Editor(w);
        w.RunFrame(1.0 / 60);
    });
    mine = r.moto().GetComponent<SkinController>();
    ASSERT_NE(mine, nullptr);
    // Two digits for the piece and two for its texture, per customisation: 01 02 is helmet piece 1
    // with texture 2, and 02 01 is jacket piece 2 with texture 1.
    EXPECT_EQ(mine->values.Value().str(), "01020201");
    ASSERT_EQ(mine->customizations.size(), 2u);
    EXPECT_EQ(Shown(mine->customizations[0]), 1);
    EXPECT_EQ(Shown(mine->customizations[1]), 2);
    EXPECT_EQ(mine->customizations[0].pieces[1].cloth->transform().parent()->sceneObject().name, "mixamorig:Head")
        << "the vehicle's own cloth, not the preview's";
    EXPECT_EQ(Texture(mine->customizations[0].pieces[1]), "noise") << "texture on the menu table's material";

    // A player who joins later (its own run of the menu gave it the same table) sees the saved look.
    Peer late;
    ASSERT_TRUE(JoinAsClient(late, r, "StreetBike"));
    // The text carries only indices, so the joiner needs the table to turn them into cloths. No
    // skin keys are written to its preferences here; the look has to come from the owner.
    Editor(late.w());
    SkinController* copy = signalskit::CopyOf<SkinController>(r, late);
    ASSERT_NE(copy, nullptr);
    signalskit::Frames(r, late, 3);
    EXPECT_EQ(Shown(copy->customizations[0]), 1);
    EXPECT_EQ(Shown(copy->customizations[1]), 2);
    EXPECT_EQ(copy->customizations[1].pieces[2].indexSelected, 1);

    // Texts that are not four digits per customisation leave the rider as it is; out-of-range indices clamp.
    for (const char* bad : {"0102020", "010202011", "01a20201", ""}) {
        // Two customisations need exactly eight digits. The first two texts have seven and nine
        // characters, the third has eight but one is a letter, and the last is empty.
        copy->OnChange("", bad);
        EXPECT_EQ(Shown(copy->customizations[0]), 1) << bad;
    }
    // Piece 99 clamps to 2, the last helmet; texture 99 then clamps to 1, because that helmet has
    // two textures.
    copy->OnChange("", "99990000");
    EXPECT_EQ(Shown(copy->customizations[0]), 2);
    EXPECT_EQ(copy->customizations[0].pieces[2].indexSelected, 1);
}

TEST(Skins, WithoutTheEditorTheRiderKeepsItsClothesAndSendsNothing) {
    // No setup callback is passed, so the world has no editor from which a table could be taken,
    // and the text stays empty.
    Ride r("StreetBike");
    auto* s = r.moto().GetComponent<SkinController>();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->customizations.empty());
    EXPECT_EQ(s->values.Value().str(), "");
}
