#pragma once
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"

// The join confirmation: carries the lobby id of the room entry last chosen and joins it when pressed.
class JoinBtn : public engine::Component {
public:
    std::string lobbyId;                    ///< lobby id of the chosen room
    engine::Ref<engine::Button> button;     ///< the confirmation button (calls Join)
    engine::Ref<engine::Text> question;     ///< asks about the chosen room by its name

    void OnStart() override;
    /// Joins the chosen room through the scene's MultiplayerManager.
    void Join();
    /// Offers the room with this lobby id and name (a room entry was pressed).
    void Offer(const std::string& id, const std::string& roomName);

    static void Fields(engine::FieldList<JoinBtn>& f);
};
