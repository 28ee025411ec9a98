#pragma once
#include "engine/core/Component.h"
#include "engine/core/Ref.h"

class MotoAnimController;

// The respawn button's handler: gets the local rider back on the vehicle after either kind of crash.
class Respawn : public engine::Component {
public:
    engine::Ref<MotoAnimController> mac;   ///< the local player's rider animation (not read)

    /// Clears the local rider's ragdoll and its thrown-off state; rights a vehicle lying beyond the pitch
    /// limit or upside down where it lies, and brings one that left the world back to a spawn point.
    /// Does nothing before the local vehicle exists.
    void RespawnPlayer();

    void OnStart() override;
    void OnFrame() override;

    static void Fields(engine::FieldList<Respawn>& f);

private:
    int listener_ = 0;
};
