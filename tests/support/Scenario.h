#pragma once
// What vehicle and session scenarios share, for tests and benchmarks alike (nothing here reports to a test
// framework): the game content loaded once, quiet seeded Worlds, ground slabs and ramps, a peer with the game's
// vehicle template and control canvas on a memory network (the run loop of several peers is PeerLoop.h).
#include <functional>
#include <memory>
#include <string>

#include "engine/content/Content.h"
#include "engine/core/World.h"
#include "engine/net/MemoryNetwork.h"
#include "engine/net/NetworkManager.h"
#include "tests/support/PeerLoop.h"

class CanvasController;
class MotoController;

namespace support {

using namespace engine;

/// The game content (content/ or RL_CONTENT_DIR), loaded once per process; null when it does not load, and then
/// GameContentError() says why.
std::shared_ptr<const Content> GameContent();
const std::string& GameContentError();

/// A static box tagged as ground, centred at `centre`.
SceneObject& Slab(World& w, const std::string& name, Vector3 centre, Vector3 size);
/// The flat ground of the vehicle scenarios: 4 km square, its top at y = 0.
SceneObject& Ground(World& w);
/// A ramp rising along +z from height 0 at z = start to `height` at z = start + length, `width` wide.
SceneObject& Ramp(World& w, float start, float length, float height, float width);

/// A peer of a vehicle scenario, ready to start as host or client.
struct VehiclePeer {
    NetworkManager* net = nullptr;
    CanvasController* canvas = nullptr;  ///< the control canvas (null when its template is missing)
    std::string error;                   ///< why the peer could not be made; empty when it was
    bool ok() const { return error.empty(); }
};
/// Installs the game content, the ground, a transport on `memory` and the template `vehicle`; runs `before` (stored
/// preferences, extra ground) and then builds the control canvas.
VehiclePeer PrepareVehiclePeer(World& w, MemoryNetwork& memory, const std::string& vehicle,
                               const std::function<void(World&)>& before = nullptr);
/// Spawns `vehicle` from a started host, owned by `owner`; its controller, or null.
MotoController* SpawnVehicle(NetworkManager& host, const std::string& vehicle, Vector3 position, float yaw,
                             uint64_t owner = 0);

}  // namespace support
