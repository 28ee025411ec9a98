#pragma once
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/core/WorldLocal.h"
#include "engine/ui/Button.h"

class RagdollController;

// The world's workshop spot: shows the enter button when the local rider stops near it, and enters and leaves.
class OficinaSystem : public engine::Component {
public:
    engine::Ref<engine::SceneObject> enterOficinaBtn;               ///< the enter button, shown and hidden every frame
    engine::Ref<engine::SceneObject> oficinaPlace;                  ///< where the vehicle is held, and its heading
    engine::Ref<engine::SceneObject> ControllerCanvas;              ///< the scene's riding controls; hidden inside
    engine::Ref<engine::SceneObject> oficinaCanvas;                 ///< the workshop panel; shown only inside
    std::vector<engine::Ref<engine::SceneObject>> objsToDeactivate; ///< hidden on entering, shown on leaving
    engine::Ref<engine::Button> backBtn;                            ///< the workshop panel's back button

    /// First one that wakes keeps it.
    static inline engine::WorldLocal<engine::Ref<OficinaSystem>> Instance;
    /// The enter distance: the button shows strictly inside it.
    static constexpr float kEnterDistance = 3.0f;

    /// true: enter. false: back to the category list from a piece list, or leave from the category list.
    void EnterOficina(bool value);

    void OnCreate() override;
    void OnStart() override;
    void OnFrame() override;

    static void Fields(engine::FieldList<OficinaSystem>& f) {
        f("enterOficinaBtn", &OficinaSystem::enterOficinaBtn);
        f("oficinaPlace", &OficinaSystem::oficinaPlace);
        f("ControllerCanvas", &OficinaSystem::ControllerCanvas);
        f("oficinaCanvas", &OficinaSystem::oficinaCanvas);
        f("objsToDeactivate", &OficinaSystem::objsToDeactivate);
        f("backBtn", &OficinaSystem::backBtn);
    }

private:
    engine::Ref<RagdollController> rc;
};
