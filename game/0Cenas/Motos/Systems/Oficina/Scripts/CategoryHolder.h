#pragma once
#include "engine/core/Component.h"
#include "engine/core/Ref.h"

class Category;

// On a workshop category button: shows that category's pieces with its camera pivot and orbit.
class CategoryHolder : public engine::Component {
public:
    engine::Ref<::Category> Category;  ///< the category the button stands for

    /// The button's click.
    void GetPieces();

    void OnStart() override;
    static void Fields(engine::FieldList<CategoryHolder>&) {}
};
