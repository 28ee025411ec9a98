#include "game/0Cenas/Motos/Systems/Manobras/Scripts/ChangeTrick.h"

#include <string>

#include "engine/core/World.h"
#include "engine/ui/Dropdown.h"
#include "game/0Cenas/Motos/Systems/Manobras/Scripts/TricksController.h"
#include "game/Física/Scripts/MotoController.h"

void ChangeTrick::OnStart() {
    if (auto* dropdown = GetComponent<engine::Dropdown>()) {
        dropdown->onValueChanged.AddListener([this](int entry) {
            SelectTrick(entry >= 0 && size_t(entry) < values.size() ? values[size_t(entry)] : entry);
        });
    }
}

void ChangeTrick::SelectTrick(int value) {
    MotoController* owner = MotoController::Owner.get(world()).get();
    if (!owner) return;
    auto* tricks = owner->GetComponentInChildren<TricksController>(true);
    if (!tricks) return;
    if (value < -1 || value >= int(tricks->tricks.size())) {
        world().log().Error("ChangeTrick: the vehicle has no trick " + std::to_string(value));
        return;
    }
    tricks->Active = value;
}

ENGINE_COMPONENT(ChangeTrick);
