/*
 * Forwards static physics calls to the PhysicsSystem of a World. Queries and settings look up the
 * current World at each call, so the same call can reach another system once that World changes.
 * Without one, queries find nothing, getters return defaults and setters do nothing. The collision
 * exemptions take their World from the first collider instead, so they work on colliders outside
 * the current World.
 */
#include "engine/physics/Physics.h"

#include "engine/core/World.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsSystem.h"

namespace engine {

namespace {
PhysicsSystem* Current() {
    World* w = World::Current();
    return w ? &PhysicsSystem::Of(*w) : nullptr;
}
}  // namespace

bool Physics::Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit, float maxDistance,
                      unsigned layerMask, QueryTriggerInteraction triggers) {
    PhysicsSystem* p = Current();
    return p && p->Raycast(origin, direction, hit, maxDistance, layerMask, triggers);
}

bool Physics::Raycast(const Vector3& origin, const Vector3& direction, float maxDistance, unsigned layerMask,
                      QueryTriggerInteraction triggers) {
    // The hit details are filled in and then dropped; this overload shares the full query, so both
    // agree on what counts as a hit.
    RaycastHit hit;
    return Raycast(origin, direction, hit, maxDistance, layerMask, triggers);
}

std::vector<RaycastHit> Physics::RaycastAll(const Vector3& origin, const Vector3& direction, float maxDistance,
                                            unsigned layerMask, QueryTriggerInteraction triggers) {
    PhysicsSystem* p = Current();
    return p ? p->RaycastAll(origin, direction, maxDistance, layerMask, triggers) : std::vector<RaycastHit>{};
}

void Physics::IgnoreCollision(Collider& a, Collider& b, bool ignore) {
    PhysicsSystem::Of(a.world()).IgnoreCollision(a, b, ignore);
}

bool Physics::GetIgnoreCollision(const Collider& a, const Collider& b) {
    return PhysicsSystem::Of(a.world()).GetIgnoreCollision(a, b);
}

Vector3 Physics::gravity() {
    PhysicsSystem* p = Current();
    return p ? p->gravity() : Vector3{0, physics_defaults::kGravityY, 0};
}

void Physics::SetGravity(const Vector3& g) {
    // A value set while there is no World is lost, not kept for the next one.
    if (PhysicsSystem* p = Current()) p->SetGravity(g);
}

bool Physics::queriesHitTriggers() {
    PhysicsSystem* p = Current();
    return p ? p->queriesHitTriggers() : true;
}

void Physics::SetQueriesHitTriggers(bool on) {
    if (PhysicsSystem* p = Current()) p->SetQueriesHitTriggers(on);
}

}  // namespace engine
