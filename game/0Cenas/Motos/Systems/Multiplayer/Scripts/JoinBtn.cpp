/*
 * Offer keeps the chosen room's id and shows the confirmation; a later press hands that id to
 * MultiplayerManager, which loads the world scene.
 */
#include "JoinBtn.h"

#include "MultiplayerManager.h"
#include "engine/core/World.h"

void JoinBtn::Fields(engine::FieldList<JoinBtn>& f) {
    f("button", &JoinBtn::button);
    f("question", &JoinBtn::question);
}

void JoinBtn::OnStart() {
    if (auto* b = button.get()) b->onClick.AddListener([this] { Join(); });
}

void JoinBtn::Offer(const std::string& id, const std::string& roomName) {
    lobbyId = id;
    // Hosted names are stored with the end mark, which would otherwise land before the "?".
    if (auto* q = question.get()) q->text = "Entrar na sala " + MultiplayerManager::TypedText(roomName) + "?";
    sceneObject().SetActive(true);
}

void JoinBtn::Join() {
    if (lobbyId.empty()) return;
    if (auto* manager = world().FindObjectOfType<MultiplayerManager>(true)) manager->Join(lobbyId);
}

ENGINE_COMPONENT(JoinBtn);
