#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "game/0Cenas/Motos/Systems/SkinCustomization/Scripts/ClothPiece.h"

// One part of the rider's look (helmet, jacket...): alternative cloth objects, one shown.
struct SkinCustomization {
    std::string name;                 ///< unique in the table; part of the stored keys
    std::vector<ClothPiece> pieces;   ///< the alternatives
    int32_t indexOfPiece = 0;         ///< chosen piece

    void IterateClothes(int amount);
    void SelectCloth(int index);
    /// Shows the chosen piece's cloth only, then puts its texture on.
    void UpdateClothes();
    /// The chosen piece (null when there are none).
    ClothPiece* chosen() { return pieces.empty() ? nullptr : &pieces[size_t(SkinClamp(indexOfPiece, int(pieces.size())))]; }

    static void Fields(engine::FieldList<SkinCustomization>& f) {
        f("name", &SkinCustomization::name);
        f("pieces", &SkinCustomization::pieces);
    }
};
