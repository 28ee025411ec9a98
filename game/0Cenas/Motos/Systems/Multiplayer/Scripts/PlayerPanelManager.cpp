/*
 * Makes the room panel reachable through the per-world Instance and copies the room code on
 * request.
 */
#include "PlayerPanelManager.h"

#include "engine/core/World.h"

void PlayerPanelManager::Fields(engine::FieldList<PlayerPanelManager>& f) {
    f("PlayerPanelPrefab", &PlayerPanelManager::PlayerPanelPrefab);
    f("ScrollContent", &PlayerPanelManager::ScrollContent);
    f("ServerName", &PlayerPanelManager::ServerName);
    f("Code", &PlayerPanelManager::Code);
}

// A panel created later in the same world replaces the earlier one.
void PlayerPanelManager::OnCreate() { Instance.get(world()) = engine::Ref<PlayerPanelManager>(this); }

void PlayerPanelManager::CopyToClipboard() {
    // Without a code label the clipboard keeps its contents.
    if (engine::Text* code = Code.get()) world().app().SetClipboard(code->text);
}

ENGINE_COMPONENT(PlayerPanelManager);
