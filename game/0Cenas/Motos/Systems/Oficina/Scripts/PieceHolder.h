#pragma once
#include <cstdint>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/WorldLocal.h"

class Category;
class ModPiece;

// On a workshop piece button: shows that piece and puts the colour controls on its slots.
class PieceHolder : public engine::Component {
public:
    engine::Ref<ModPiece> piece;          ///< the piece the button stands for
    engine::Ref<Category> thisCategory;   ///< its category
    int32_t index = 0;                    ///< its position in the category

    /// The button's click.
    void SetPiece();
    /// The piece chosen last in this scene.
    static ModPiece* LastPiece(engine::World& w) { return lastPiece.get(w).get(); }

    void OnStart() override;
    static void Fields(engine::FieldList<PieceHolder>&) {}

private:
    static inline engine::WorldLocal<engine::Ref<ModPiece>> lastPiece;
};
