/*
 * Connects the two room buttons to the player list panel and to the session.
 */
#include "RoomControls.h"

#include "PlayerPanelManager.h"
#include "SessionRelay.h"
#include "engine/core/World.h"

void RoomControls::OnStart() {
    if (auto* b = CopyCodeBtn.get()) b->onClick.AddListener([this] { CopyCode(); });
    if (auto* b = LeaveBtn.get()) b->onClick.AddListener([this] { Leave(); });
}

void RoomControls::CopyCode() {
    if (PlayerPanelManager* panel = PlayerPanelManager::Instance.get(world()).get()) panel->CopyToClipboard();
}

void RoomControls::Leave() {
    // Destroying the relay runs its OnDestroy, which shuts the networking down and returns to the
    // menu, so no scene is loaded here.
    if (auto* session = world().FindObjectOfType<SessionRelay>(true)) session->DestroyThis();
    else world().scenes().LoadScene(1);  // no session to end: just back to the menu
}

ENGINE_COMPONENT(RoomControls);
