#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "engine/core/Ref.h"
#include "engine/core/Routine.h"
#include "engine/core/SceneObject.h"
#include "engine/core/WorldLocal.h"
#include "engine/net/NetworkedComponent.h"
#include "engine/services/ServicesTypes.h"

// Brings the player into the running world: at start it reads the session mode and room id the menus stored and
// hosts a room through the relay and the lobby (0), joins a listed room by its lobby id (1), hosts on this machine
// without any service (2) or joins a room by its code (3). A relay host keeps its room listed with a heartbeat and
// leaves when the game stays in the background. Every failure stores a text for the player under "error" and
// returns to the menu scene; destroying the component ends the session.
class SessionRelay : public engine::NetworkedComponent {
public:
    bool isEditor = false;                          ///< the background checker ends after its first wait
    engine::Ref<engine::SceneObject> loadingScreen; ///< full-screen loading overlay (tag "LoadingScreen")
    engine::Ref<engine::SceneObject> PlayerListBtn; ///< opens the player list; hidden in local mode
    /// The room as the lobby last returned it on create or join; the kick uses it; never cleared
    static inline engine::WorldLocal<engine::services::Lobby> Lobby;
    std::string ID;                                 ///< stored "ID": lobby id (mode 1) or room code (mode 3)
    engine::services::Allocation lobbyAll;          ///< the host's relay allocation (mode 0)
    int mode = -1;                                  ///< session mode read at start; -1 until then
    bool isInBackground = false;                    ///< the window does not have input focus
    /// How long a host's room deletion may hold up the end of its World (the game closing in a room), in seconds
    float deleteOnQuitSeconds = 2;
    /// Host: real seconds between probes of the relay allocation while the services give no answer
    float heartbeatRetrySeconds = 2;
    /// Host: real seconds without any answer after which the room is left (the lobby hides a room after 30 s)
    float heartbeatGiveUpSeconds = 24;

    const char* TypeName() const override { return "SessionRelay"; }
    void OnStart() override;
    void OnFocus(bool focused) override;
    void OnDestroy() override;

    /// Mode 0: relay allocation, join code, lobby, then hosting. Every caller passes true, true.
    engine::Routine CreateRelay(bool createLobby, bool willAppearloadingScreen);
    /// Mode 1: joins the lobby by its id, then the relay, then starts as client.
    engine::Routine JoinRelay(std::string lobbyId);
    /// Mode 3: joins the lobby by its room code (lobbyId holds the code), checks the version, then as JoinRelay.
    engine::Routine JoinRelayCode(std::string lobbyId);
    /// Mode 2: hosts on the loopback address without any service.
    void CreateServerLocal();
    /// The in-world leave control: destroys this component, which ends the session.
    void DestroyThis();
    /// Host: leaves the room when the game stays in the background for 30 s (after the first 30 s).
    engine::Routine Checker();
    /// Host: probes the relay allocation and pings the lobby every waitTimeSeconds of real time.
    engine::Routine LobbyHeartBeat(std::string lobbyID, float waitTimeSeconds);

    static void Fields(engine::FieldList<SessionRelay>& f);

    // The texts the player reads in the menu after a failure.
    static constexpr const char* kHostFailedText =
        "Não foi possivel estabelecer uma conexão com o servidor, por favor cheque sua conexão a internet. \nError message: ";
    static constexpr const char* kLobbyNotFoundText = "Não foi possivel se conectar, Talvez a Sala foi fechada ou não existe.";
    static constexpr const char* kLobbyFullText =
        "Não foi possivel se conectar pois a sala está com a capacidade maxima de pessoas jogando.";
    static constexpr const char* kJoinUnknownText =
        "Não foi possivel se conectar por um motivo desconhecido, você está conectado a internet? se o problema persistir reinicie o jogo.";
    static constexpr const char* kVersionText =
        "Essa sala está em uma versão diferente do jogo. Atualize seu jogo para entrar nela, ou peça para que o dono faça o mesmo.";
    static constexpr const char* kRelayJoinFailedText =
        "Não foi possivel se conectar, Talvez o Host tenha fechado o servidor ou o servidor está cheio. \nError message: ";
    static constexpr const char* kHeartbeatText =
        "Não foi possivel continuar uma conexão com o servidor, cheque se a sua conexão a internet é estavel. Se o problema persistir reinicie o jogo. \nMensagem de Erro: ";
    static constexpr const char* kServerStoppedText = "O Dono fechou a Sala inesperadamente";
    static constexpr const char* kClientStoppedText = "O Dono fechou a Sala.";
    /// A rider the host removed from its room is told so, not that the room was closed.
    static constexpr const char* kKickedText = "O Dono da Sala removeu você dela.";
    /// The reason the host's kick gives the networking layer; the kicked client tells the kick by it
    static constexpr const char* kKickReason = "kicked by the host";
    // Failures the steps above leave without a text get one in the same style.
    static constexpr const char* kCreateLobbyFailedText =
        "Não foi possivel criar a Sala, tente de novo com outro nome ou mais tarde. \nError message: ";
    static constexpr const char* kNoJoinKeyText =
        "Não foi possivel se conectar, a Sala não informou como entrar nela. Tente outra Sala ou peça para que o dono a crie de novo.";
    static constexpr const char* kStartFailedText =
        "Não foi possivel abrir a Sala neste aparelho. Feche outro jogo aberto que esteja usando a conexão e tente de novo. \nError message: ";
    static constexpr const char* kDeleteFailedText =
        "Não foi possivel fechar a Sala no servidor; ela sai da lista sozinha em alguns segundos. \nError message: ";

    /// Log line (error level) of a session that could not start, followed by the text stored for the player
    static constexpr const char* kStartFailedLog = "Session could not start: ";
    /// Log line of a relay host once its room is open, followed by the room code
    static constexpr const char* kHostingLog = "Hosting room with room code ";

private:
    engine::Routine Join(std::string argument, bool byCode);
    /// Stores text under "error" and returns to the menu scene
    void Fail(const std::string& text);
    /// Leaves a hosted relay room: deletes it (not awaited), ends the networking and returns to the menu
    void LeaveSteps();
    void ShowRoomLabels();
    void SetLoading(bool shown);
    void RemoveHandlers();
    /// Host: asks the lobby to free the place of each rider who leaves (not for one a rider still connected names)
    void FreePlacesOfRidersWhoLeave();

    bool lobbyCreated_ = false;   // this visit created a room that is still ours to delete
    std::vector<int> serverStopHandlers_, clientStopHandlers_, clientStartHandlers_, clientConnectHandlers_,
        clientDisconnectHandlers_;
    std::map<uint64_t, std::string> riderLobbyIds_;  // host: the lobby player id each connected client gave
};
