/*
 * At start it reads the stored session mode and either hosts a local session or logs that the mode
 * needs the room services. Leaving runs through destruction: DestroyThis destroys the component,
 * and OnDestroy unhooks the stop handlers, shuts networking down and loads the menu scene. A stop
 * that comes from the networking layer itself reaches the same scene through the handlers
 * CreateServerLocal registers.
 */
#include "SessionRelay.h"

#include <memory>

#include "engine/core/World.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkSettings.h"
#include "engine/net/UdpTransport.h"
#include "engine/prefs/Prefs.h"

namespace {
constexpr int kMenuScene = 1;
}

void SessionRelay::Fields(engine::FieldList<SessionRelay>& f) {
    f("isEditor", &SessionRelay::isEditor);
    f("loadingScreen", &SessionRelay::loadingScreen);
    f("PlayerListBtn", &SessionRelay::PlayerListBtn);
}

void SessionRelay::OnStart() {
    world().app().SetTargetFrameRate(60);
    // With nothing stored, the fallback 0 selects the hosting branch, which here only logs an
    // error.
    mode = world().prefs().GetInt("Mode", 0);
    ID = world().prefs().GetString("ID", "");
    switch (mode) {
        case 0: ServicesUnavailable("hosting a room"); break;
        case 1: ServicesUnavailable("joining a listed room"); break;
        case 2: CreateServerLocal(); break;
        case 3: ServicesUnavailable("joining a room by its code"); break;
        default: break;  // any other mode starts no networking
    }
}

void SessionRelay::ServicesUnavailable(const char* what) {
    // The relay and lobby path arrives with the services client; until then say so instead of pretending.
    world().log().Error(std::string("SessionRelay: ") + what + " needs the room services, which this build lacks");
}

void SessionRelay::CreateServerLocal() {
    engine::NetworkManager& net = engine::NetworkManager::Of(world());
    engine::SceneObject* manager = world().FindWithTag("MultiplayerObj");
    if (!manager) world().log().Error("SessionRelay: no object tagged MultiplayerObj carries the networking settings");
    // Stays null when the tagged object or its settings component is absent; the branches below
    // then configure the transport directly.
    auto* settings = manager ? manager->GetComponent<engine::NetworkSettings>() : nullptr;
    // Direct mode on the loopback address. A transport of another kind set up beforehand (an in-process one in
    // tests) is kept.
    if (auto* udp = dynamic_cast<engine::UdpTransport*>(net.transport())) {
        if (settings) settings->SetConnectionData("127.0.0.1", 27015);
        else udp->SetConnectionData("127.0.0.1", 27015);
    } else if (!net.transport()) {
        // With a settings component present no transport is created here; it only receives the
        // address and port.
        if (settings) {
            settings->SetConnectionData("127.0.0.1", 27015);
        } else {
            auto transport = std::make_unique<engine::UdpTransport>();
            transport->SetConnectionData("127.0.0.1", 27015);
            net.SetTransport(std::move(transport));
        }
    }
    if (engine::SceneObject* button = PlayerListBtn.get()) button->SetActive(false);
    if (!net.StartHost()) world().log().Error("SessionRelay: the local session could not start (is another game hosting here?)");
    // The handlers capture the world rather than this component, so running them does not depend
    // on the component still existing.
    engine::World* w = &world();
    stopHandler_ = net.OnServerStopped.Add([w](bool) { w->scenes().LoadScene(kMenuScene); });
    clientStopHandler_ = net.OnClientStopped.Add([w](bool) { w->scenes().LoadScene(kMenuScene); });
}

void SessionRelay::OnFocus(bool focused) {
    isInBackground = !focused;
    world().log().Info(std::string("Focus: ") + (focused ? "True" : "False"));
}

void SessionRelay::DestroyThis() { world().Destroy(*this); }

void SessionRelay::OnDestroy() {
    engine::NetworkManager& net = engine::NetworkManager::Of(world());
    // The ids are still -1 unless CreateServerLocal ran, so other modes have nothing to remove.
    // Removal comes before Shutdown so that a stop raised by it cannot load the menu scene as well
    // as the call at the end.
    if (stopHandler_ >= 0) net.OnServerStopped.Remove(stopHandler_);
    if (clientStopHandler_ >= 0) net.OnClientStopped.Remove(clientStopHandler_);
    // Ending the session: stop the networking layer (its manager object goes with it) and return to the menu.
    net.Shutdown();
    if (engine::SceneObject* manager = world().FindWithTag("MultiplayerObj")) world().Destroy(*manager);
    world().scenes().LoadScene(kMenuScene);
}

ENGINE_COMPONENT(SessionRelay);
