#pragma once
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Button.h"

// A menu button that opens and closes panels: a click hides every object of `hide`, then shows every object of
// `show` (a form's cancel button hides the form; a menu button shows its panel).
class ActivateOnClick : public engine::Component {
public:
    engine::Ref<engine::Button> button;              ///< the button; empty = the one on this object
    std::vector<engine::Ref<engine::SceneObject>> show;
    std::vector<engine::Ref<engine::SceneObject>> hide;

    void OnStart() override;
    void Apply();

    static void Fields(engine::FieldList<ActivateOnClick>& f);
};
