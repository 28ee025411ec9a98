/*
 * Carries the dropdown's choice to the local vehicle's TricksController. A change of the dropdown
 * selects at once, while OnFrame gives the shown choice once to each new local vehicle. Both paths
 * go through ValueOf and SelectTrick.
 */
#include "game/0Cenas/Motos/Systems/Manobras/Scripts/ChangeTrick.h"

#include <string>

#include "engine/core/World.h"
#include "engine/ui/Dropdown.h"
#include "game/0Cenas/Motos/Systems/Manobras/Scripts/TricksController.h"
#include "game/Física/Scripts/MotoController.h"

// With values {-1, 0, 1}, entry 0 gives -1 and entry 2 gives 1; an entry beyond the list, such as
// 3, is returned unchanged.
int ChangeTrick::ValueOf(int entry) const {
    return entry >= 0 && size_t(entry) < values.size() ? values[size_t(entry)] : entry;
}

void ChangeTrick::OnStart() {
    if (auto* dropdown = GetComponent<engine::Dropdown>())
        dropdown->onValueChanged.AddListener([this](int entry) { SelectTrick(ValueOf(entry)); });
}

void ChangeTrick::OnFrame() {
    // A new local vehicle (first spawn, or a replaced one) gets the trick the control shows.
    MotoController* owner = MotoController::Owner.get(world()).get();
    if (!owner || appliedTo_.get() == owner) return;
    // Recorded before the lookups, so a vehicle without tricks is not searched again every frame.
    appliedTo_ = owner;
    auto* dropdown = GetComponent<engine::Dropdown>();
    auto* tricks = owner->GetComponentInChildren<TricksController>(true);
    if (tricks && !tricks->started()) {
        appliedTo_.reset();  // again next frame, once the vehicle has started
        return;
    }
    if (dropdown && tricks) SelectTrick(ValueOf(dropdown->value));
}

void ChangeTrick::SelectTrick(int value) {
    MotoController* owner = MotoController::Owner.get(world()).get();
    if (!owner) return;
    auto* tricks = owner->GetComponentInChildren<TricksController>(true);
    if (!tricks) return;
    // The size is cast to int because -1 compared with an unsigned size would turn into a huge
    // number and be refused.
    if (value < -1 || value >= int(tricks->tricks.size())) {
        world().log().Error("ChangeTrick: the vehicle has no trick " + std::to_string(value));
        return;
    }
    tricks->Active = value;
}

ENGINE_COMPONENT(ChangeTrick);
