#pragma once
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"

// Holds the world scene's respawn button, which the local rider's ragdoll shows and hides.
class CanvasSwitch : public engine::Component {
public:
    engine::Ref<engine::SceneObject> respawnBtn;   ///< the respawn button object

    /// The scene's canvas switch (inactive objects included), or nullptr.
    static CanvasSwitch* Find(engine::World& world);

    static void Fields(engine::FieldList<CanvasSwitch>& f) { f("respawnBtn", &CanvasSwitch::respawnBtn); }
};
