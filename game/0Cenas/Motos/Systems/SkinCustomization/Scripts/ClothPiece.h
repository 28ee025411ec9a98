#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/FieldList.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"

// One cloth object of a rider customisation, with the textures it can wear.
struct ClothPiece {
    std::string objectName;                  ///< the cloth object's name: how a vehicle finds its own copy
    engine::Ref<engine::SceneObject> cloth;  ///< shown only while it is the chosen piece
    std::vector<std::string> textures;       ///< may be empty
    int32_t indexOfMaterialToChange = 0;     ///< the renderer material that receives the texture
    int32_t indexSelected = 0;               ///< chosen texture

    /// Steps the texture with wrap-around (+1 past the last is the first, −1 before the first the last).
    void IterateTexture(int amount);
    /// Chooses a texture, clamped to the list.
    void SelectTexture(int index);
    /// Puts the chosen texture on the cloth's material.
    void UpdateTexture();

    static void Fields(engine::FieldList<ClothPiece>& f) {
        f("cloth", &ClothPiece::cloth);
        f("textures", &ClothPiece::textures);
        f("indexOfMaterialToChange", &ClothPiece::indexOfMaterialToChange);
    }
};

/// Steps `index` by `amount` in a list of `count`: past the end is 0, below 0 is the last.
int SkinStep(int index, int amount, int count);
/// `index` clamped to a list of `count` (0 for an empty list).
int SkinClamp(int index, int count);
