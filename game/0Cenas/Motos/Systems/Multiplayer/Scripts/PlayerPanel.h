#pragma once
#include <cstdint>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Text.h"

// One entry of the player list: a rider's name and, on the host, a kick button.
class PlayerPanel : public engine::Component {
public:
    std::string name;                         ///< display name of the rider
    std::string playerID;                     ///< lobby player id (the host uses the one learnt at connection)
    uint64_t clientID = 0;                    ///< networking client id of the rider's vehicle owner
    engine::Ref<engine::Text> nameText;       ///< shows name
    engine::Ref<engine::SceneObject> kickButton;  ///< shown only on the host, and never on the host's own entry

    void OnStart() override;
    void OnFrame() override;

    /// Shows name in nameText.
    void SetName();
    /// The kick button: removes the rider from the room (host only).
    void KickPlayer();

    static void Fields(engine::FieldList<PlayerPanel>& f);
};
