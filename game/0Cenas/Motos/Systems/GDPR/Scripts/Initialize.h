#pragma once
#include "engine/core/Component.h"
#include "engine/core/Routine.h"

// Start-up: marks a verified build for the name-plate badge, checks that the room services answer and signs the
// player in anonymously, so every later room call runs as one signed-in player with a stable id.
class Initialize : public engine::Component {
public:
    bool VerifiedBuild = false;  ///< set per build in the start-up scene; copied into Verified::IsVerified

    void OnStart() override;

    static void Fields(engine::FieldList<Initialize>& f);

private:
    engine::Routine SignIn();
};
