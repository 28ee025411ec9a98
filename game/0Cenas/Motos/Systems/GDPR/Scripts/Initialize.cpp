#include "Initialize.h"

#include "engine/core/World.h"
#include "engine/services/ServicesClient.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/Verified.h"

void Initialize::Fields(engine::FieldList<Initialize>& f) { f("VerifiedBuild", &Initialize::VerifiedBuild); }

void Initialize::OnStart() {
    Verified::IsVerified.get(world()) = VerifiedBuild;
    StartRoutine(SignIn());
}

engine::Routine Initialize::SignIn() {
    engine::services::ServicesClient& services = engine::services::ServicesClient::For(world());
    // A failure here is only logged: hosting signs in again when it needs to, and the room list stays empty
    // while nobody is signed in.
    engine::Result<void> up = co_await services.Initialize();
    if (!up.ok()) {
        world().log().Info("Room services unavailable: " + up.error);
        co_return;
    }
    engine::Result<void> signIn = co_await services.SignInAnonymously();
    if (!signIn.ok()) {
        world().log().Info("Anonymous sign-in failed: " + signIn.error);
        co_return;
    }
    world().log().Info("Signed in as " + services.PlayerId().value_or("?"));
}

ENGINE_COMPONENT(Initialize);
