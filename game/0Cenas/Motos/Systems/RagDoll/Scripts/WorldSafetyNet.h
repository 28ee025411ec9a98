#pragma once
#include "engine/core/Component.h"
#include "engine/core/Math.h"

namespace engine {
class SceneObject;
class World;
}  // namespace engine
class MotoController;

// Catches a local vehicle that has left the world: when the vehicle, its ragdolled rider or its crash figure is
// below the kill height or outside the world's bounds, the vehicle is put at the nearest spawn point ("Spawner"),
// upright and at rest, with the rider back on it. Checked every physics step on the local player's vehicle; the
// respawn button asks it first, so the rider is never put back on a vehicle that is falling out of the world.
class WorldSafetyNet : public engine::Component {
public:
    float killHeight = -20;                                  ///< below this height anything is lost, m
    engine::Vector3 boundsCenter{0, 0, 0};                   ///< centre of the world's box, m
    engine::Vector3 boundsSize{600, 400, 600};               ///< size of the world's box, m

    /// True when a point is below the kill height or outside the world's box.
    bool IsLost(const engine::Vector3& p) const;
    /// True when the vehicle, its ragdolled rider or its crash figure is lost.
    bool IsLost(MotoController& vehicle) const;
    /// The spawn point nearest to p (horizontally), or null when the scene has none.
    engine::SceneObject* NearestSpawnPoint(const engine::Vector3& p) const;
    /// Ends any crash and puts the vehicle (body and wheels) at the spawn point nearest to it, upright and at rest.
    /// False when there is no spawn point or the vehicle is not owned here.
    bool BringBack(MotoController& vehicle);
    /// Brings the vehicle back when it is lost; true when it did.
    bool Catch(MotoController& vehicle);
    /// The scene's safety net, or null.
    static WorldSafetyNet* Find(engine::World& world);

    void OnPhysicsStep() override;

    static void Fields(engine::FieldList<WorldSafetyNet>& f);
};
