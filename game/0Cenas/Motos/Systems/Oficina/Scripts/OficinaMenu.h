#pragma once
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/core/TemplateRef.h"
#include "engine/core/WorldLocal.h"

class Category;
class OficinaController;

// The workshop panel's list: the local vehicle's categories as buttons, or the pieces of one category.
class OficinaMenu : public engine::Component {
public:
    engine::TemplateRef categoriaPrefab;            ///< a category button (label in its children, CategoryHolder)
    engine::TemplateRef PiecePrefab;                ///< a piece button (label, image on child 1, PieceHolder)
    engine::Ref<engine::SceneObject> ContentsPanel; ///< parent of the buttons
    engine::Ref<engine::SceneObject> ColorSelector; ///< the colour panel
    bool onPieces = false;                          ///< a piece list is shown

    /// First one that starts keeps it.
    static inline engine::WorldLocal<engine::Ref<OficinaMenu>> Instance;

    void GetCategorias();
    void GetPieces(Category* c);
    /// The buttons shown now.
    const std::vector<engine::Ref<engine::SceneObject>>& contents() const { return Contents; }

    void OnStart() override;
    void OnDestroy() override { Clear(); }

    static void Fields(engine::FieldList<OficinaMenu>& f) {
        f("categoriaPrefab", &OficinaMenu::categoriaPrefab);
        f("PiecePrefab", &OficinaMenu::PiecePrefab);
        f("ContentsPanel", &OficinaMenu::ContentsPanel);
        f("ColorSelector", &OficinaMenu::ColorSelector);
    }

private:
    void Clear();
    engine::SceneObject* Add(const engine::TemplateRef& prefab, const std::string& label);
    std::vector<engine::Ref<engine::SceneObject>> Contents;  // owned
    engine::Ref<OficinaController> player;
};
