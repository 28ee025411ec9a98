/*
 * Watches the locally owned vehicle on each physics step and returns it to a spawn point once it
 * is lost. Catch joins the two halves: IsLost looks at the vehicle, the active ragdoll and the
 * crash figure, and BringBack then moves the vehicle, stops its bodies and ends the crash. The
 * respawn button enters through the same Catch, so both routes give the same result. The limits
 * are plain fields that can be set per scene.
 */
#include "game/0Cenas/Motos/Systems/RagDoll/Scripts/WorldSafetyNet.h"

#include <cmath>
#include <limits>

#include "engine/core/World.h"
#include "engine/physics/Rigidbody.h"
#include "game/0Cenas/Motos/Systems/RagDoll/Scripts/RagdollController.h"
#include "game/Física/Scripts/MotoController.h"
#include "game/Física/Scripts/MotoStatus.h"

using namespace engine;

bool WorldSafetyNet::IsLost(const Vector3& p) const {
    // Comparisons with NaN are false, so without this test a NaN position would pass the limits
    // below as being inside the world.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return true;
    const Vector3 d = p - boundsCenter;
    // The size is the full extent, hence the halves: with the default box, x = 301 is lost and x =
    // 300 is not. The default kill height of -20 takes effect long before the box's floor at -200.
    return p.y < killHeight || std::fabs(d.x) > boundsSize.x * 0.5f || std::fabs(d.y) > boundsSize.y * 0.5f ||
           std::fabs(d.z) > boundsSize.z * 0.5f;
}

bool WorldSafetyNet::IsLost(MotoController& vehicle) const {
    // Transforms, not bodies: a moved transform reaches its body only at the next step.
    if (IsLost(vehicle.transform().position())) return true;
    RagdollController* rc = vehicle.rc.get();
    // The ragdoll root counts only while the ragdoll is active; at other times the vehicle's own
    // position decides.
    if (rc && rc->IsRagdollActive() && rc->RagdollRoot && IsLost(rc->RagdollRoot->position())) return true;
    MotoStatus* status = vehicle.GetComponent<MotoStatus>();
    if (status && status->instantiatedRagdoll) {
        // The figure's root stays where it was laid; its bodies are what falls.
        for (Rigidbody* body : status->instantiatedRagdoll->GetComponentsInChildren<Rigidbody>())
            if (IsLost(body->transform().position())) return true;
    }
    return false;
}

SceneObject* WorldSafetyNet::NearestSpawnPoint(const Vector3& p) const {
    SceneObject* best = nullptr;
    float bestDistance = std::numeric_limits<float>::infinity();
    for (SceneObject* s : world().FindObjectsWithTag("Spawner")) {
        Vector3 d = s->transform().position() - p;
        d.y = 0;
        const float distance = d.SqrMagnitude();
        // The first spawn point is taken whatever its distance, even one that is not below
        // infinity, so the result is null only when no object carries the tag. On a tie the
        // earlier one stays.
        if (!best || distance < bestDistance) {
            best = s;
            bestDistance = distance;
        }
    }
    return best;
}

bool WorldSafetyNet::BringBack(MotoController& vehicle) {
    if (!vehicle.IsOwner()) return false;
    const Vector3 from = vehicle.transform().position();
    // A non-finite x or z would make the distances useless for comparing, so the search then
    // starts at the origin. The height needs no test because the search overwrites it with zero.
    SceneObject* spawn = NearestSpawnPoint(std::isfinite(from.x) && std::isfinite(from.z) ? from : Vector3::zero());
    if (!spawn) {
        world().log().Error("WorldSafetyNet: no spawn point to bring '" + vehicle.name() + "' back to");
        return false;
    }
    // Upright: only the spawn point's heading is kept.
    const Quaternion upright = Quaternion::Euler(0, spawn->transform().rotation().EulerAngles().y, 0);
    // Moving the root carries the wheels and the seated rider (its children) along.
    vehicle.transform().SetPositionAndRotation(spawn->transform().position(), upright);
    // Moving the transform does not stop the bodies; without this they would carry their falling
    // speed to the spawn point.
    for (Rigidbody* body : vehicle.GetComponentsInChildren<Rigidbody>(true)) {
        body->SetVelocity(Vector3::zero());
        body->SetAngularVelocity(Vector3::zero());
    }
    // The stop is no impact for the crash tests, and any crash ends here.
    if (RagdollController* rc = vehicle.rc.get()) {
        rc->lastVelocity = Vector3::zero();
        if (rc->IsRagdollActive()) rc->SetIsRagdollActive(false);
    }
    if (MotoStatus* status = vehicle.GetComponent<MotoStatus>()) {
        // The rider is put back before the fields below are reset, so the reset values are the
        // ones that remain.
        if (status->dislodged.Value()) status->GetBackOnBike();
        status->lastSpeed = 0;
        status->lastV.reset();
        status->lastVelocity = Vector3::zero();
        status->wheelieAngle = 0;
        status->safeTime = 0.5f;
    }
    world().log().Info("WorldSafetyNet: '" + vehicle.name() + "' left the world; brought back to '" + spawn->name + "'");
    return true;
}

// BringBack runs only for a lost vehicle. A lost vehicle that cannot be moved gives false, and the
// respawn button then goes on with its ordinary recovery.
bool WorldSafetyNet::Catch(MotoController& vehicle) { return IsLost(vehicle) && BringBack(vehicle); }

WorldSafetyNet* WorldSafetyNet::Find(World& world) { return world.FindObjectOfType<WorldSafetyNet>(); }

void WorldSafetyNet::OnPhysicsStep() {
    if (MotoController* owner = MotoController::Owner.get(world()).get()) Catch(*owner);
}

void WorldSafetyNet::Fields(FieldList<WorldSafetyNet>& f) {
    f("killHeight", &WorldSafetyNet::killHeight);
    f("boundsCenter", &WorldSafetyNet::boundsCenter);
    f("boundsSize", &WorldSafetyNet::boundsSize);
}

ENGINE_COMPONENT(WorldSafetyNet);
