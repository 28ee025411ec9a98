#pragma once
#include <vector>

#include "engine/core/Math.h"

namespace engine {

class Collider;
class Rigidbody;
class SceneObject;

/// One point of a contact, as seen from the receiving collider.
struct ContactPoint {
    Vector3 point;             ///< world position, halfway between the two surfaces
    Vector3 normal;            ///< unit, pointing from the other collider towards this one
    float separation = 0.0f;   ///< m; negative while the surfaces overlap
    Collider* thisCollider = nullptr;
    Collider* otherCollider = nullptr;
};

/// What a contact begin, stay or end tells the components of one side. Pointers are valid during the call;
/// the other side's are nullptr when it has been destroyed since.
struct Contact {
    Collider* collider = nullptr;        ///< the other collider
    SceneObject* otherObject = nullptr;  ///< the other collider's object
    Rigidbody* rigidbody = nullptr;      ///< the other collider's body, nullptr for a static collider
    Collider* thisCollider = nullptr;    ///< the collider of the receiving side
    std::vector<ContactPoint> points;    ///< empty on an end
    Vector3 relativeVelocity;            ///< m/s, the other side's velocity minus this side's, before the step
    Vector3 impulse;                     ///< N·s the solver applied to this side in the last step

    int contactCount() const { return static_cast<int>(points.size()); }
    const ContactPoint& GetContact(int i) const { return points.at(static_cast<size_t>(i)); }
};

}  // namespace engine
