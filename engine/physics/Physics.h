#pragma once
#include <vector>

#include "engine/core/Math.h"
#include "engine/physics/PhysicsDefaults.h"

namespace engine {

class Collider;
class Rigidbody;
class Transform;
class World;

/// Whether a query sees trigger colliders.
enum class QueryTriggerInteraction { UseGlobal = 0, Ignore = 1, Collide = 2 };

/// What a ray hit.
struct RaycastHit {
    Vector3 point;                ///< world position of the hit
    Vector3 normal;               ///< unit surface normal there
    float distance = 0.0f;        ///< m from the ray's origin
    Collider* collider = nullptr;
    Rigidbody* rigidbody = nullptr;  ///< the collider's body, nullptr when static
    Transform* transform = nullptr;  ///< the body's transform, else the collider's
};

/// Scene queries and settings of the current World's physics (World::Current(): outside frames the thread's
/// resident World); each also exists on PhysicsSystem for a given World, which code outside a frame names.
class Physics {
public:
    static constexpr int IgnoreRaycastLayer = physics_defaults::kIgnoreRaycastLayer;
    static constexpr unsigned DefaultRaycastLayers = physics_defaults::kDefaultRaycastLayers;
    static constexpr unsigned AllLayers = physics_defaults::kAllLayers;

    /// Closest hit along direction (normalised here) within maxDistance (infinity allowed). Colliders whose
    /// volume contains the origin are not hit. False without a World or a hit.
    static bool Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit,
                        float maxDistance = physics_defaults::kInfinity, unsigned layerMask = DefaultRaycastLayers,
                        QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    static bool Raycast(const Vector3& origin, const Vector3& direction,
                        float maxDistance = physics_defaults::kInfinity, unsigned layerMask = DefaultRaycastLayers,
                        QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    /// Every hit along the ray, nearest first.
    static std::vector<RaycastHit> RaycastAll(const Vector3& origin, const Vector3& direction,
                                              float maxDistance = physics_defaults::kInfinity,
                                              unsigned layerMask = DefaultRaycastLayers,
                                              QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);

    /// The two colliders never collide (nor report contacts) while ignore is true.
    static void IgnoreCollision(Collider& a, Collider& b, bool ignore = true);
    static bool GetIgnoreCollision(const Collider& a, const Collider& b);

    static Vector3 gravity();
    static void SetGravity(const Vector3& g);
    /// Whether queries with UseGlobal see triggers (true by default).
    static bool queriesHitTriggers();
    static void SetQueriesHitTriggers(bool on);
};

}  // namespace engine
