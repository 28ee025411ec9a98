#pragma once
// A local host running the real world scene (scene 2) over the in-process network, riding one vehicle.
#include <memory>
#include <string>

#include "engine/content/Content.h"
#include "engine/core/World.h"
#include "engine/net/MemoryNetwork.h"
#include "game/Física/Scripts/MotoController.h"

namespace worldtest {

using namespace engine;

/// The game content, loaded once per process (the test fails loudly when it does not load).
std::shared_ptr<const Content> GameContent();

class WorldRide {
public:
    /// Loads scene 2 as a local host ("Mode" 2) riding vehicle `idBike`; runs a second so the vehicle exists.
    explicit WorldRide(int idBike = 0);
    World& w() { return *world_; }
    /// The local player's vehicle (null before it spawned).
    MotoController* Own() const;
    /// Runs simulated time in frames of 1/60 s.
    void Run(double seconds);
    /// Puts the whole vehicle at `p` with heading `yaw`, moving at `velocity` (as a jump over an edge would).
    void Place(Vector3 p, float yaw, Vector3 velocity);

private:
    MemoryNetwork memory_;
    double now_ = 0;
    std::unique_ptr<World> world_;
};

}  // namespace worldtest
