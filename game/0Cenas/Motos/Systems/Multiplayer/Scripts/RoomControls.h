#pragma once
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/ui/Button.h"

// The world scene's room buttons: copy the room code to the system clipboard, and leave the room.
class RoomControls : public engine::Component {
public:
    engine::Ref<engine::Button> CopyCodeBtn;  ///< copies the player list's room code
    engine::Ref<engine::Button> LeaveBtn;     ///< ends the session (back to the menu)

    void OnStart() override;
    void CopyCode();
    void Leave();

    static void Fields(engine::FieldList<RoomControls>& f) {
        f("CopyCodeBtn", &RoomControls::CopyCodeBtn);
        f("LeaveBtn", &RoomControls::LeaveBtn);
    }
};
