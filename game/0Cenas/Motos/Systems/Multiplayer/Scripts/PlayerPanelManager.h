#pragma once
#include "engine/core/TemplateRef.h"
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/core/WorldLocal.h"
#include "engine/ui/Text.h"

// The player list panel of the world scene: room name, room code and one entry per rider.
class PlayerPanelManager : public engine::Component {
public:
    static inline engine::WorldLocal<engine::Ref<PlayerPanelManager>> Instance;  ///< panel of the latest world scene
    engine::TemplateRef PlayerPanelPrefab;       ///< one entry (carries a PlayerPanel)
    engine::Ref<engine::SceneObject> ScrollContent;  ///< parent of the entries
    engine::Ref<engine::Text> ServerName;        ///< room name
    engine::Ref<engine::Text> Code;              ///< room code

    void OnCreate() override;
    void OnFrame() override;
    /// The copy button: puts the room code label's text on the clipboard.
    void CopyToClipboard();

    static void Fields(engine::FieldList<PlayerPanelManager>& f);

private:
    size_t riders_ = 0;  // entries in the list when last logged
};
