#include "JoinBtn.h"

#include "MultiplayerManager.h"
#include "engine/core/World.h"

void JoinBtn::Fields(engine::FieldList<JoinBtn>& f) { f("button", &JoinBtn::button); }

void JoinBtn::OnStart() {
    if (auto* b = button.get()) b->onClick.AddListener([this] { Join(); });
}

void JoinBtn::Join() {
    if (lobbyId.empty()) return;
    if (auto* manager = world().FindObjectOfType<MultiplayerManager>(true)) manager->Join(lobbyId);
}

ENGINE_COMPONENT(JoinBtn);
