/*
 * Publishes the panel through a per-world Instance, by which SessionRelay fills the room labels
 * and RoomControls asks for the copy, and logs the rider count as entries come and go.
 */
#include "PlayerPanelManager.h"

#include "PlayerPanel.h"
#include "engine/core/World.h"

void PlayerPanelManager::Fields(engine::FieldList<PlayerPanelManager>& f) {
    f("PlayerPanelPrefab", &PlayerPanelManager::PlayerPanelPrefab);
    f("ScrollContent", &PlayerPanelManager::ScrollContent);
    f("ServerName", &PlayerPanelManager::ServerName);
    f("Code", &PlayerPanelManager::Code);
}

void PlayerPanelManager::OnCreate() { Instance.get(world()) = engine::Ref<PlayerPanelManager>(this); }

void PlayerPanelManager::OnFrame() {
    // One entry per rider in the world: the count tells an operator (and the tests) who rides here.
    engine::SceneObject* content = ScrollContent.get();
    size_t riders = content ? content->GetComponentsInChildren<PlayerPanel>(true).size() : 0;
    // riders_ starts at 0, so a list that is empty or missing at first logs nothing; going from 2
    // to 3 entries logs once.
    if (riders == riders_) return;
    riders_ = riders;
    world().log().Info("Player list: " + std::to_string(riders) + " riders");
}

void PlayerPanelManager::CopyToClipboard() {
    if (engine::Text* code = Code.get()) world().app().SetClipboard(code->text);
}

ENGINE_COMPONENT(PlayerPanelManager);
