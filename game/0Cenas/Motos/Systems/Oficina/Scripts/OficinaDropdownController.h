#pragma once
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/WorldLocal.h"
#include "engine/ui/Dropdown.h"

class ModPiece;

// On the workshop's slot dropdown: which colour slot of the chosen piece the picker edits.
class OficinaDropdownController : public engine::Component {
public:
    engine::Ref<engine::Dropdown> dropdown;  ///< the dropdown on this object
    engine::Ref<ModPiece> piece;             ///< the piece being edited

    /// First one that wakes keeps it.
    static inline engine::WorldLocal<engine::Ref<OficinaDropdownController>> Instance;
    /// Instance, or the scene's one when its panel has not been shown yet.
    static OficinaDropdownController* Find(engine::World& w);

    void SetOptions(const std::vector<std::string>& options, ModPiece* p);
    /// The selected entry's text ("" when empty).
    std::string GetValue();
    /// The dropdown's selection change.
    void SelectMaterial(int index);

    void OnCreate() override;
    static void Fields(engine::FieldList<OficinaDropdownController>&) {}

private:
    engine::Dropdown* Box();
    bool listening_ = false;
};
