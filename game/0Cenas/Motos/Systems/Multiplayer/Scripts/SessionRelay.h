#pragma once
#include <string>

#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/net/NetworkedComponent.h"

// Brings the player into the running world: at start it reads the session mode and room id the menus stored and
// hosts or joins; every way out ends in the menu scene.
class SessionRelay : public engine::NetworkedComponent {
public:
    bool isEditor = false;                          ///< the background checker ends after its first wait
    engine::Ref<engine::SceneObject> loadingScreen; ///< full-screen loading overlay (tag "LoadingScreen")
    engine::Ref<engine::SceneObject> PlayerListBtn; ///< opens the player list; hidden in local mode
    std::string ID;                                 ///< stored "ID": lobby id (mode 1) or room code (mode 3)
    int mode = -1;                                  ///< session mode read at start; -1 until then
    bool isInBackground = false;                    ///< the window does not have input focus

    const char* TypeName() const override { return "SessionRelay"; }
    void OnStart() override;
    void OnFocus(bool focused) override;
    void OnDestroy() override;

    /// Mode 2: hosts on the loopback address without any service.
    void CreateServerLocal();
    /// The in-world leave control: destroys this component, which ends the session.
    void DestroyThis();

    static void Fields(engine::FieldList<SessionRelay>& f);

private:
    void ServicesUnavailable(const char* what);
    int stopHandler_ = -1;
    int clientStopHandler_ = -1;
};
