#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/net/NetworkedComponent.h"
#include "engine/net/Replicated.h"

class ModPiece;
class OficinaController;

// One customisable slot of a vehicle: several alternative pieces, exactly one shown, chosen by `active`.
class Category : public engine::NetworkedComponent {
public:
    std::string categoryName;                                  ///< label of the category button
    std::vector<engine::Ref<ModPiece>> pieces;                 ///< the alternatives; at least one
    engine::Replicated<int32_t> active{this, "active", 0};     ///< index of the shown piece; owner writes
    engine::Ref<engine::SceneObject> pivoPosition;             ///< where the workshop pivot goes for this list
    float radius = 3, height = 1.5f;                           ///< middle orbit while this list is shown

    /// Shows the piece `active` names (reads the current value, not the arguments).
    void OnChange(int last, int curr);

    const char* TypeName() const override { return "Category"; }
    void OnStart() override;
    void OnDestroy() override;

    static void Fields(engine::FieldList<Category>& f);

private:
    engine::Ref<OficinaController> oficinaController;
    int changeId_ = -1;
    size_t shown_ = 0;  // the piece shown now
};
