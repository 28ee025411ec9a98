#include "SessionRelay.h"

#include <memory>

#include "PlayerPanelManager.h"
#include "engine/core/Application.h"
#include "engine/core/World.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkSettings.h"
#include "engine/net/RelayTransport.h"
#include "engine/net/UdpTransport.h"
#include "engine/prefs/Prefs.h"
#include "engine/services/RelayServerDataOf.h"
#include "engine/services/ServicesClient.h"
#include "game/Outros Scripts/PrefsKeys.h"

namespace {

constexpr int kMenuScene = 1;
constexpr const char* kJoinKey = "START_KEY";
constexpr const char* kVersionKey = "VERSION";

engine::services::ServicesClient& Services(engine::World& w) { return engine::services::ServicesClient::For(w); }

// Where the relay or direct transport goes: the networking manager object when the scene has one.
void UseTransport(engine::World& w, std::unique_ptr<engine::Transport> transport) {
    engine::SceneObject* manager = w.FindWithTag("MultiplayerObj");
    if (auto* settings = manager ? manager->GetComponent<engine::NetworkSettings>() : nullptr)
        settings->SetTransport(std::move(transport));
    else
        engine::NetworkManager::Of(w).SetTransport(std::move(transport));
}

void UseRelay(engine::World& w, const engine::services::Allocation& allocation) {
    auto relay = std::make_unique<engine::RelayTransport>();
    relay->SetRelayServerData(engine::services::RelayServerDataOf(allocation, "dtls"));
    UseTransport(w, std::move(relay));
}

void DestroyManagerObject(engine::World& w) {
    if (engine::SceneObject* manager = w.FindWithTag("MultiplayerObj")) w.Destroy(*manager);
}

// Back to the menu in the next frame, unless the menu has been loaded meanwhile: the world scene's own unloading
// stops the networking and destroys this component, and a second load of the menu would replace the one that
// just showed the player why.
void ReturnToMenu(engine::World& w) {
    w.Post([&w] {
        if (w.scenes().activeSceneIndex() != kMenuScene) w.scenes().LoadScene(kMenuScene);
    });
}

}  // namespace

void SessionRelay::Fields(engine::FieldList<SessionRelay>& f) {
    f("isEditor", &SessionRelay::isEditor);
    f("loadingScreen", &SessionRelay::loadingScreen);
    f("PlayerListBtn", &SessionRelay::PlayerListBtn);
    f("deleteOnQuitSeconds", &SessionRelay::deleteOnQuitSeconds);
    f("heartbeatRetrySeconds", &SessionRelay::heartbeatRetrySeconds);
    f("heartbeatGiveUpSeconds", &SessionRelay::heartbeatGiveUpSeconds);
}

void SessionRelay::OnStart() {
    world().app().SetTargetFrameRate(60);
    mode = world().prefs().GetInt(PrefsKeys::Mode, PrefsKeys::ModeDefault);
    ID = world().prefs().GetString(PrefsKeys::ID, PrefsKeys::IDDefault);
    switch (mode) {
        case PrefsKeys::ModeHostRelay: StartRoutine(CreateRelay(true, true)); break;
        case PrefsKeys::ModeJoinListed: StartRoutine(JoinRelay(ID)); break;
        case PrefsKeys::ModeLocalHost: CreateServerLocal(); break;
        case PrefsKeys::ModeJoinByCode: StartRoutine(JoinRelayCode(ID)); break;
        default: world().log().Info("SessionRelay: mode " + std::to_string(mode) + " starts no session"); break;
    }
}

void SessionRelay::Fail(const std::string& text) {
    world().log().Error(std::string(kStartFailedLog) + text);
    world().prefs().SetString(PrefsKeys::error, text);
    ReturnToMenu(world());
}

void SessionRelay::SetLoading(bool shown) {
    if (engine::SceneObject* overlay = loadingScreen.get()) overlay->SetActive(shown);
}

void SessionRelay::ShowRoomLabels() {
    if (PlayerPanelManager* panel = PlayerPanelManager::Instance.get(world()).get()) {
        if (engine::Text* name = panel->ServerName.get()) name->text = Lobby.get(world()).Name;
        if (engine::Text* code = panel->Code.get()) code->text = Lobby.get(world()).LobbyCode;
    }
}

engine::Routine SessionRelay::CreateRelay(bool createLobby, bool willAppearloadingScreen) {
    engine::World& w = world();
    engine::services::ServicesClient& services = Services(w);
    engine::Log& log = w.log();
    if (!services.IsSignedIn()) {
        engine::Result<void> signIn = co_await services.SignInAnonymously();
        if (!signIn.ok()) {
            log.Error(signIn.error);
            Fail(kHostFailedText + signIn.error);
            co_return;
        }
    }
    SetLoading(willAppearloadingScreen);
    const int capacity = w.prefs().GetInt(PrefsKeys::LobbyMaxPlayers, PrefsKeys::LobbyMaxPlayersDefault);

    engine::Result<engine::services::Allocation> allocation = co_await services.CreateAllocation(capacity);
    if (!allocation.ok()) {
        log.Error(allocation.error);
        Fail(kHostFailedText + allocation.error);
        co_return;
    }
    lobbyAll = allocation.value();
    UseRelay(w, lobbyAll);

    const std::string name = w.prefs().GetString(PrefsKeys::LobbyName, PrefsKeys::LobbyNameDefault);
    const bool isPrivate = w.prefs().GetInt(PrefsKeys::IsPrivate, PrefsKeys::IsPrivateDefault) == 1;
    engine::Result<std::string> joinCode = co_await services.GetJoinCode(lobbyAll.AllocationId);
    if (!joinCode.ok()) {
        log.Error(joinCode.error);
        Fail(kHostFailedText + joinCode.error);
        co_return;
    }

    if (createLobby) {
        engine::services::CreateLobbyOptions options;
        options.IsPrivate = isPrivate;
        options.Data[kJoinKey] = {engine::services::DataVisibility::Member, joinCode.value()};
        options.Data[kVersionKey] = {engine::services::DataVisibility::Public, engine::Application::version()};
        engine::Result<engine::services::Lobby> lobby = co_await services.CreateLobby(name, capacity, options);
        if (!lobby.ok()) {
            log.Error(lobby.error);
            Fail(kCreateLobbyFailedText + lobby.error);
            co_return;
        }
        Lobby.get(w) = lobby.value();
        lobbyCreated_ = true;
        StartRoutine(LobbyHeartBeat(Lobby.get(w).Id, 13));
        StartRoutine(Checker());
    }

    engine::NetworkManager& net = engine::NetworkManager::Of(w);
    if (std::string id = services.PlayerId().value_or(""); !id.empty()) net.lobbyPlayerId = id;
    // The host admits as many riders as the room has places (the scene's figure is for local play).
    net.capacity = capacity;
    if (lobbyCreated_) FreePlacesOfRidersWhoLeave();
    if (!net.StartHost()) {
        // The room cannot be played: take it off the list rather than leave others a room nobody hosts.
        if (lobbyCreated_) {
            lobbyCreated_ = false;
            (void)services.DeleteLobby(Lobby.get(w).Id);
        }
        Fail(std::string(kStartFailedText) + "the relay connection could not start");
        co_return;
    }
    SetLoading(false);
    ShowRoomLabels();
    log.Info(kHostingLog + Lobby.get(w).LobbyCode);
}

engine::Routine SessionRelay::JoinRelay(std::string lobbyId) { co_await Join(std::move(lobbyId), false); }

engine::Routine SessionRelay::JoinRelayCode(std::string lobbyId) { co_await Join(std::move(lobbyId), true); }

engine::Routine SessionRelay::Join(std::string argument, bool byCode) {
    engine::World& w = world();
    engine::services::ServicesClient& services = Services(w);
    engine::Log& log = w.log();
    SetLoading(true);
    log.Info("joining lobby: " + argument);

    engine::Result<engine::services::Lobby> joined = engine::Error("not signed in");
    engine::Result<void> signIn;
    // Start-up signs in; sign in here when that did not work out (the services were not up yet).
    if (!services.IsSignedIn()) signIn = co_await services.SignInAnonymously();
    if (signIn.ok() && byCode) {
        joined = co_await services.JoinLobbyByCode(argument);
    } else if (signIn.ok()) {
        joined = co_await services.JoinLobbyById(argument);
    } else {
        joined = engine::Error(signIn.error, signIn.reason);
    }
    if (!joined.ok()) {
        log.Error(joined.error);
        Fail(joined.reason == 16001   ? kLobbyNotFoundText
             : joined.reason == 16004 ? kLobbyFullText
                                      : kJoinUnknownText);
        co_return;
    }
    const engine::services::Lobby& room = joined.value();
    if (byCode) {
        // A room that does not say its version cannot be shown to match ours either.
        auto version = room.Data.find(kVersionKey);
        if (version == room.Data.end() || version->second.Value != engine::Application::version()) {
            Fail(kVersionText);
            co_return;
        }
    }
    Lobby.get(w) = room;
    log.Info("Joined lobby");

    log.Info("joining relay server: ");
    auto key = room.Data.find(kJoinKey);
    if (key == room.Data.end() || key->second.Value.empty()) {
        log.Error("The room carries no relay join code");
        Fail(kNoJoinKeyText);
        co_return;
    }
    engine::Result<engine::services::Allocation> allocation = co_await services.JoinAllocation(key->second.Value);
    if (!allocation.ok()) {
        log.Error(allocation.error);
        Fail(kRelayJoinFailedText + allocation.error);
        ShowRoomLabels();
        co_return;
    }
    UseRelay(w, allocation.value());

    engine::NetworkManager& net = engine::NetworkManager::Of(w);
    net.lobbyPlayerId = services.PlayerId().value_or("");
    const bool started = net.StartClient();

    engine::World* world = &w;
    serverStopHandlers_.push_back(net.OnServerStopped.Add([world](bool) {
        ReturnToMenu(*world);
        world->prefs().SetString(PrefsKeys::error, kServerStoppedText);
    }));
    clientStopHandlers_.push_back(net.OnClientStopped.Add([world](bool) { ReturnToMenu(*world); }));
    auto hideLoading = [world] {
        if (engine::SceneObject* overlay = world->FindWithTag("LoadingScreen")) overlay->SetActive(false);
    };
    clientConnectHandlers_.push_back(net.OnClientConnected.Add([hideLoading](uint64_t) { hideLoading(); }));
    clientStopHandlers_.push_back(net.OnClientStopped.Add([world](bool) {
        const bool kicked = engine::NetworkManager::Of(*world).DisconnectReason() == kKickReason;
        world->prefs().SetString(PrefsKeys::error, kicked ? kKickedText : kClientStoppedText);
    }));
    clientStartHandlers_.push_back(net.OnClientStarted.Add([hideLoading] { hideLoading(); }));

    log.Info(std::string("Joined Relay Server?: ") + (started ? "True" : "False"));
    ShowRoomLabels();
    // A client that cannot even start would wait behind the overlay for ever.
    if (!started) Fail(std::string(kRelayJoinFailedText) + "the relay connection could not start");
}

void SessionRelay::CreateServerLocal() {
    engine::World& w = world();
    engine::NetworkManager& net = engine::NetworkManager::Of(w);
    engine::SceneObject* manager = w.FindWithTag("MultiplayerObj");
    if (!manager) w.log().Error("SessionRelay: no object tagged MultiplayerObj carries the networking settings");
    auto* settings = manager ? manager->GetComponent<engine::NetworkSettings>() : nullptr;
    // Direct mode on the loopback address. A transport of another kind set up beforehand (an in-process one in
    // tests) is kept.
    if (auto* udp = dynamic_cast<engine::UdpTransport*>(net.transport())) {
        if (settings) settings->SetConnectionData("127.0.0.1", 27015);
        else udp->SetConnectionData("127.0.0.1", 27015);
    } else if (!net.transport()) {
        if (settings) {
            settings->SetConnectionData("127.0.0.1", 27015);
        } else {
            auto transport = std::make_unique<engine::UdpTransport>();
            transport->SetConnectionData("127.0.0.1", 27015);
            net.SetTransport(std::move(transport));
        }
    }
    if (engine::SceneObject* button = PlayerListBtn.get()) button->SetActive(false);
    if (!net.StartHost()) {
        // Usually a second game on this machine already hosts on the port.
        w.log().Error("SessionRelay: the local session could not start (is another game hosting here?)");
        Fail(std::string(kStartFailedText) + "the local port 27015 is in use");
        return;
    }
    engine::World* world = &w;
    serverStopHandlers_.push_back(net.OnServerStopped.Add([world](bool) { ReturnToMenu(*world); }));
    clientStopHandlers_.push_back(net.OnClientStopped.Add([world](bool) { ReturnToMenu(*world); }));
}

engine::Routine SessionRelay::LobbyHeartBeat(std::string lobbyID, float waitTimeSeconds) {
    engine::World& w = world();
    engine::services::ServicesClient& services = Services(w);
    double lastAnswer = w.time().unscaledTimeD;
    for (;;) {
        // Once the game was in the background at the start of a cycle, this session sends no more heartbeats.
        if (isInBackground) co_return;
        engine::Task<engine::Result<std::string>> probe = services.GetJoinCode(lobbyAll.AllocationId);
        co_await engine::WaitUntil([&probe] { return probe.done(); });
        if (!probe.value().ok()) {
            const std::string message = probe.value().error;
            w.log().Info(message);
            // A probe that got no answer (the services busy, restarting, a dropped connection) does not mean the
            // allocation is gone: the room and its riders are kept while it is asked again, until the room would
            // drop off the list. An answer that the allocation or its code is gone ends the room at once.
            const int reason = probe.value().reason;
            const bool gone = reason == 16010 || reason == 16011;
            if (!gone && w.time().unscaledTimeD - lastAnswer + heartbeatRetrySeconds <= heartbeatGiveUpSeconds) {
                co_await engine::WaitRealSeconds(heartbeatRetrySeconds);
                continue;
            }
            w.prefs().SetString(PrefsKeys::error, kHeartbeatText + message);
            w.log().Info("Leaving");
            LeaveSteps();
            co_return;
        }
        lastAnswer = w.time().unscaledTimeD;
        w.log().Info("Here");
        (void)services.SendHeartbeatPing(lobbyID);
        co_await engine::WaitRealSeconds(waitTimeSeconds);
    }
}

engine::Routine SessionRelay::Checker() {
    co_await engine::WaitSeconds(30);
    for (;;) {
        if (isEditor) co_return;
        if (!isInBackground) {
            co_await engine::WaitSeconds(0.001f);
            continue;
        }
        world().log().Info("Waiting for 10 seconds;");
        co_await engine::WaitSeconds(30);
        if (isInBackground) {
            world().log().Info("Leaving");
            LeaveSteps();
        }
        co_await engine::WaitSeconds(0.001f);
    }
}

void SessionRelay::LeaveSteps() {
    engine::World& w = world();
    if (lobbyCreated_) {
        lobbyCreated_ = false;
        (void)Services(w).DeleteLobby(Lobby.get(w).Id);
    }
    const bool host = engine::NetworkManager::Of(w).IsHost();
    DestroyManagerObject(w);
    if (host) ReturnToMenu(w);
}

void SessionRelay::OnFocus(bool focused) {
    isInBackground = !focused;
    world().log().Info(std::string("Focus: ") + (focused ? "True" : "False"));
}

void SessionRelay::DestroyThis() { world().Destroy(*this); }

void SessionRelay::FreePlacesOfRidersWhoLeave() {
    engine::World* w = &world();
    engine::NetworkManager& net = engine::NetworkManager::Of(*w);
    // The lobby id each rider gave when it connected; by the time it has gone the connection has forgotten it.
    clientConnectHandlers_.push_back(net.OnClientConnected.Add([this, w](uint64_t client) {
        riderLobbyIds_[client] = engine::NetworkManager::Of(*w).LobbyPlayerIdOf(client);
    }));
    // A rider who leaves the room without passing through the menu (closing the game, a crash, a lost link) would
    // otherwise keep its place in the room for good, and a small room would turn everyone away as full.
    clientDisconnectHandlers_.push_back(net.OnClientDisconnected.Add([this, w](uint64_t client) {
        auto it = riderLobbyIds_.find(client);
        if (it == riderLobbyIds_.end()) return;
        const std::string lobbyId = it->second;
        riderLobbyIds_.erase(it);
        const engine::NetworkManager& n = engine::NetworkManager::Of(*w);
        if (lobbyId.empty() || lobbyId == n.lobbyPlayerId) return;
        // Riders name their own lobby id; one still connected under the same id keeps the place.
        for (const auto& [other, id] : riderLobbyIds_)
            if (id == lobbyId) return;
        w->log().Info("Room: freeing the place of lobby player " + lobbyId + " (client " + std::to_string(client) + " left)");
        // Not awaited; a rider the kick already removed answers "not a member", which changes nothing.
        (void)Services(*w).RemovePlayer(Lobby.get(*w).Id, lobbyId);
    }));
}

void SessionRelay::RemoveHandlers() {
    engine::NetworkManager& net = engine::NetworkManager::Of(world());
    for (int id : serverStopHandlers_) net.OnServerStopped.Remove(id);
    for (int id : clientStopHandlers_) net.OnClientStopped.Remove(id);
    for (int id : clientStartHandlers_) net.OnClientStarted.Remove(id);
    for (int id : clientConnectHandlers_) net.OnClientConnected.Remove(id);
    for (int id : clientDisconnectHandlers_) net.OnClientDisconnected.Remove(id);
    clientDisconnectHandlers_.clear();
    serverStopHandlers_.clear();
    clientStopHandlers_.clear();
    clientStartHandlers_.clear();
    clientConnectHandlers_.clear();
}

void SessionRelay::OnDestroy() {
    engine::World& w = world();
    // The stop that follows is this session's own end, not the host's: its handlers go first.
    RemoveHandlers();
    // Only the room this visit created (a relay host's): the stored record may be an older room or one joined.
    // Asked for also while quitting, when the networking has already stopped: the request still goes out.
    const bool deleteRoom = mode != PrefsKeys::ModeLocalHost && lobbyCreated_;
    lobbyCreated_ = false;
    // Ending the session: the host tells its clients, and the networking manager object goes with it.
    auto finish = [&w] {
        engine::NetworkManager::Of(w).Shutdown();
        DestroyManagerObject(w);
        ReturnToMenu(w);
    };
    if (!deleteRoom) {
        finish();
        return;
    }
    const std::string lobbyId = Lobby.get(w).Id;
    if (w.tearingDown()) {
        // The World ends with this hook and no later frame would hear the lobby's answer: the room is deleted here,
        // waiting a bounded time. When that fails the services drop the room once its heartbeat stops.
        if (auto deleted = Services(w).DeleteLobbyNow(lobbyId, deleteOnQuitSeconds); !deleted.ok())
            w.log().Error("Could not delete the room on the way out; it expires without its heartbeat: " +
                          deleted.error);
        finish();
        return;
    }
    // The component is gone by the time the room is; the rest runs when the lobby answers.
    Services(w).DeleteLobby(lobbyId).Then([&w, finish](engine::Result<void>& deleted) {
        if (!deleted.ok()) {
            w.log().Error("Could not delete the room: " + deleted.error);
            w.prefs().SetString(PrefsKeys::error, kDeleteFailedText + deleted.error);
        }
        finish();
    });
}

ENGINE_COMPONENT(SessionRelay);
