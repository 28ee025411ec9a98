#pragma once
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"

// The menu's notice of the last room failure: shows the text the world scene stored under "error" when it sent
// the player back (checked every frame, so a text stored while the menu loads is shown too). The text is cleared
// when the player closes the notice, so each failure is told once and none is lost before it was read.
class ErrorMessage : public engine::Component {
public:
    engine::Ref<engine::SceneObject> panel;   ///< the notice, hidden while there is nothing to tell
    engine::Ref<engine::Text> text;           ///< where the stored text is shown
    engine::Ref<engine::Button> OkBtn;        ///< closes the notice (calls Dismiss)

    void OnStart() override;
    void OnFrame() override;
    /// The player read the notice: clear the stored text and hide it.
    void Dismiss();

    static void Fields(engine::FieldList<ErrorMessage>& f) {
        f("panel", &ErrorMessage::panel);
        f("text", &ErrorMessage::text);
        f("OkBtn", &ErrorMessage::OkBtn);
    }

private:
    std::string shown_;
};
