#pragma once
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Button.h"

// Shows and hides an object from a button (the player-list button opens and closes the list).
class ToggleObject : public engine::Component {
public:
    engine::Ref<engine::SceneObject> Object2Toggle;  ///< the object shown and hidden
    bool StartActive = false;                        ///< state applied at start
    bool toggle = false;                             ///< current state
    engine::Ref<engine::Button> button;              ///< the button; empty = the one on this object

    void OnStart() override;
    void Toggle();

    static void Fields(engine::FieldList<ToggleObject>& f);
};
