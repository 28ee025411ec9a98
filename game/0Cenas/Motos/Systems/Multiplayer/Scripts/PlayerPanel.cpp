#include "PlayerPanel.h"

#include "SessionRelay.h"
#include "engine/core/World.h"
#include "engine/net/NetworkManager.h"
#include "engine/services/ServicesClient.h"
#include "engine/ui/Button.h"
#include "game/0Cenas/Motos/Systems/Chat/Scripts/ShownText.h"

void PlayerPanel::Fields(engine::FieldList<PlayerPanel>& f) {
    f("nameText", &PlayerPanel::nameText);
    f("kickButton", &PlayerPanel::kickButton);
}

void PlayerPanel::OnStart() {
    if (engine::SceneObject* k = kickButton.get())
        if (auto* button = k->GetComponent<engine::Button>()) button->onClick.AddListener([this] { KickPlayer(); });
    OnFrame();
}

void PlayerPanel::OnFrame() {
    // Only the host may kick, and never its own rider.
    engine::NetworkManager& net = engine::NetworkManager::Of(world());
    bool show = net.IsHost() && clientID != net.LocalClientId();
    if (engine::SceneObject* k = kickButton.get(); k && k->activeSelf() != show) k->SetActive(show);
}

void PlayerPanel::SetName() {
    if (engine::Text* label = nameText.get()) label->text = ShownText(name);
}

void PlayerPanel::KickPlayer() {
    engine::NetworkManager& net = engine::NetworkManager::Of(world());
    if (!net.IsHost()) {
        world().log().Error("Only the host can kick a player");
        return;
    }
    if (clientID == net.LocalClientId()) {
        world().log().Error("The host cannot kick itself");
        return;
    }
    SessionRelay* session = world().FindObjectOfType<SessionRelay>();
    bool local = !session || session->mode == 2;
    if (!local) {
        // The lobby id the rider's own client gave when it connected, not the one of this peer.
        std::string lobbyId = net.LobbyPlayerIdOf(clientID);
        if (lobbyId.empty())
            world().log().Error("Kick: client " + std::to_string(clientID) + " gave no lobby player id; only disconnecting");
        else {
            world().log().Info("Kick: removing lobby player " + lobbyId);
            // Not awaited: the rider leaves the world at once; the room frees the place when the lobby answers.
            (void)engine::services::ServicesClient::For(world()).RemovePlayer(SessionRelay::Lobby.get(world()).Id, lobbyId);
        }
    }
    net.DisconnectClient(clientID, SessionRelay::kKickReason);
}

ENGINE_COMPONENT(PlayerPanel);
