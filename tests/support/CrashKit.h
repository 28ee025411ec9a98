#pragma once
// Host and clients as Worlds over a MemoryNetwork, each riding a small vehicle built in code: a box body with
// the vehicle controller and crash status, a rider with a two-bone ragdoll, a first-person camera holder and a
// trick controller. The crash figure comes from the game's content (CrashFigure.json).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/Content.h"
#include "engine/core/World.h"
#include "engine/net/MemoryNetwork.h"
#include "engine/net/MemoryTransport.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkedObject.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "game/0Cenas/Motos/Systems/RagDoll/Scripts/RagdollController.h"
#include "game/Física/Scripts/MotoController.h"
#include "game/Física/Scripts/MotoStatus.h"
#include "tests/support/PeerLoop.h"

namespace crashkit {

using namespace engine;

/// The crash figure template alone, loaded once per process from content/templates/CrashFigure.json.
std::shared_ptr<const Content> FigureContent();

/// Quiet, seeded options.
inline WorldOptions Quiet(const std::string& name) { return support::Quiet(name, 1); }

/// Builds the test vehicle (registered as "TestMoto" on every peer).
SceneObject* MakeMoto(World& w, Vector3 position, Quaternion rotation);

struct Peer {
    std::unique_ptr<World> world;
    NetworkManager* net = nullptr;
    World& w() { return *world; }
    /// This peer's copy of the vehicle owned by `client` (nullptr when absent).
    MotoController* MotoOf(uint64_t client);
    MotoStatus* StatusOf(uint64_t client);
    RagdollController* RagdollOf(uint64_t client);
    /// The respawn button of this peer's screen.
    SceneObject* respawnButton = nullptr;
};

class Room : public support::PeerLoop<Peer> {
public:
    /// A host and `clients` clients, connected; every peer has a scene with the respawn button.
    explicit Room(int clients = 0);
    ~Room();

    Peer& host() { return *peers[0]; }
    Peer& peer(size_t i) { return *peers[i]; }
    /// Spawns a vehicle owned by `client` at the position and waits until every peer has it and it has started.
    MotoController* Spawn(uint64_t client, Vector3 position = {0, 1, 0}, Quaternion rotation = Quaternion::Identity());
    /// Runs every World for `frames` frames of one physics step each (0.02 s).
    void Steps(int frames = 1);
    /// Runs frames until pred holds (at most `limit` frames); true when it did.
    bool StepUntil(const std::function<bool()>& pred, int limit = 120);
};

/// Lines the World logged at error level.
std::vector<std::string> Errors(World& w);

}  // namespace crashkit
