#pragma once
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"

// The trick selection control's handler: the chosen entry selects a trick on the local player's vehicle.
class ChangeTrick : public engine::Component {
public:
    /// Trick index passed for each entry of the dropdown on this object (-1 = none).
    std::vector<int> values;

    /// Selects trick `value` (-1 none) on the local vehicle; an index it does not have is refused.
    void SelectTrick(int value);

    void OnStart() override;
    void OnFrame() override;

    static void Fields(engine::FieldList<ChangeTrick>& f) { f("values", &ChangeTrick::values); }

private:
    int ValueOf(int entry) const;
    engine::Ref<engine::Component> appliedTo_;   // the local vehicle the shown choice was last given to
};
