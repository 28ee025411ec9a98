#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Component.h"
#include "engine/physics/PhysicsDefaults.h"

class btRigidBody;

namespace engine {

class Collider;
class PhysicsSystem;
struct PhysicsObject;

/// How AddForce and its kinds change the motion during one step of dt seconds.
enum class ForceMode {
    Force = 0,           ///< continuous: Δv = F·dt/m (torque: Δω = I⁻¹·τ·dt)
    Acceleration = 5,    ///< continuous, ignores mass: Δv = a·dt (torque: Δω = α·dt)
    Impulse = 1,         ///< instant: Δv = J/m (torque: Δω = I⁻¹·J)
    VelocityChange = 2,  ///< instant, ignores mass: Δv = given (torque: Δω = given)
};

/// Axes a body may not move along or turn about (world axes); combine with |.
enum RigidbodyConstraints : int {
    RigidbodyConstraintsNone = 0,
    FreezePositionX = 2, FreezePositionY = 4, FreezePositionZ = 8,
    FreezeRotationX = 16, FreezeRotationY = 32, FreezeRotationZ = 64,
    FreezePosition = 14, FreezeRotation = 112, FreezeAll = 126,
};

/// How the drawn pose follows the simulated one between steps.
enum class RigidbodyInterpolation { None = 0, Interpolate = 1, Extrapolate = 2 };
/// Discrete checks overlaps at each step; the continuous modes also sweep fast bodies between steps.
enum class CollisionDetectionMode { Discrete = 0, Continuous = 1, ContinuousDynamic = 2, ContinuousSpeculative = 3 };

/// A simulated body on a scene object. Its colliders are the ones at or below its object (down to the next
/// body). The simulation writes its pose into the transform after every step; moving the transform (or
/// SetPosition/SetRotation) moves the body at once and keeps its velocity. A kinematic body follows its
/// transform and pushes dynamic ones.
class Rigidbody : public Component {
public:
    Rigidbody();
    ~Rigidbody() override;

    // Motion.
    /// Velocity of the centre of mass, m/s.
    Vector3 velocity() const;
    void SetVelocity(const Vector3& v);
    /// rad/s, world axes.
    Vector3 angularVelocity() const;
    void SetAngularVelocity(const Vector3& w);
    /// Velocity of the material point at a world position, m/s.
    Vector3 GetPointVelocity(const Vector3& worldPoint) const;
    /// Velocity of the material point at a position in the body's local coordinates, m/s.
    Vector3 GetRelativePointVelocity(const Vector3& localPoint) const;

    // Pose (of the object's origin, like its transform).
    Vector3 position() const;
    Quaternion rotation() const;
    /// Moves at once (the transform too), keeping velocity. Moving the transform does the same at the next step.
    void SetPosition(const Vector3& p);
    void SetRotation(const Quaternion& q);
    /// Kinematic: reach this pose during the next step (pushing what is in the way). Dynamic: as SetPosition.
    void MovePosition(const Vector3& p);
    void MoveRotation(const Quaternion& q);

    // Forces; all wake the body. Cleared after every step.
    void AddForce(const Vector3& force, ForceMode mode = ForceMode::Force);
    /// Force in the body's local axes.
    void AddRelativeForce(const Vector3& force, ForceMode mode = ForceMode::Force);
    void AddTorque(const Vector3& torque, ForceMode mode = ForceMode::Force);
    /// Torque about the body's local axes.
    void AddRelativeTorque(const Vector3& torque, ForceMode mode = ForceMode::Force);
    /// Force applied at a world position: also turns the body about its centre of mass.
    void AddForceAtPosition(const Vector3& force, const Vector3& position, ForceMode mode = ForceMode::Force);

    // Mass distribution.
    float mass() const { return mass_; }
    void SetMass(float kg);
    /// Centre of mass in the body's local coordinates (unscaled units). Settable at any moment without a
    /// jump of the pose or of the material points' velocities.
    Vector3 centerOfMass() const { return com_; }
    void SetCenterOfMass(const Vector3& local);
    /// Back to the mass-weighted centre of the colliders.
    void ResetCenterOfMass();
    Vector3 worldCenterOfMass() const;
    /// Principal moments of inertia, kg·m², from the colliders (each gets mass in proportion to its volume).
    Vector3 inertiaTensor() const { return inertia_; }
    /// Orientation of the principal axes in the body's local coordinates.
    Quaternion inertiaTensorRotation() const { return inertiaRotation_; }

    // Settings.
    float drag() const { return drag_; }
    void SetDrag(float d);
    float angularDrag() const { return angularDrag_; }
    void SetAngularDrag(float d);
    /// rad/s; positive infinity means unlimited.
    float maxAngularVelocity() const { return maxAngularVelocity_; }
    void SetMaxAngularVelocity(float w);
    bool useGravity() const { return useGravity_; }
    void SetUseGravity(bool g);
    bool isKinematic() const { return isKinematic_; }
    void SetIsKinematic(bool k);
    int constraints() const { return constraints_; }
    void SetConstraints(int flags);
    RigidbodyInterpolation interpolation() const { return interpolation_; }
    void SetInterpolation(RigidbodyInterpolation i) { interpolation_ = i; }
    CollisionDetectionMode collisionDetectionMode() const { return collisionDetectionMode_; }
    void SetCollisionDetectionMode(CollisionDetectionMode m);
    int solverIterations() const { return solverIterations_; }
    void SetSolverIterations(int n);

    // Sleep.
    bool IsSleeping() const;
    void Sleep();
    void WakeUp();

    /// The colliders currently in this body's compound (triggers included), in hierarchy order.
    const std::vector<Collider*>& colliders() const { return colliders_; }

    void OnEnable() override;
    void OnDisable() override;

    static void Fields(FieldList<Rigidbody>& f) {
        f("mass", &Rigidbody::mass_)("drag", &Rigidbody::drag_)("angularDrag", &Rigidbody::angularDrag_)(
            "maxAngularVelocity", &Rigidbody::maxAngularVelocity_)("useGravity", &Rigidbody::useGravity_)(
            "isKinematic", &Rigidbody::isKinematic_)("constraints", &Rigidbody::constraints_)(
            "interpolation", &Rigidbody::interpolation_)("collisionDetectionMode", &Rigidbody::collisionDetectionMode_)(
            "solverIterations", &Rigidbody::solverIterations_)("automaticCenterOfMass", &Rigidbody::automaticCom_)(
            "centerOfMass", &Rigidbody::com_);
    }

private:
    friend class PhysicsSystem;
    friend class ConfigurableJoint;

    btRigidBody* body() const;
    bool live() const { return registered_; }
    void Build();                     // creates the Bullet body (once)
    void RebuildShapes();             // compound and mass from colliders_
    void ApplyMassProperties(bool keepMaterialPoints);
    void ApplyFlags();                // kinematic, gravity, factors, sleep, CCD
    void AddCollider(Collider& c);
    void RemoveCollider(Collider& c);
    void SyncFromTransform();         // before a step
    void SyncChildColliders();
    void WriteBack();                 // after a step
    void UpdateTriggers();

    // Settings (content fields).
    float mass_ = physics_defaults::kMass;
    float drag_ = physics_defaults::kDrag;
    float angularDrag_ = physics_defaults::kAngularDrag;
    float maxAngularVelocity_ = physics_defaults::kMaxAngularVelocity;
    bool useGravity_ = true;
    bool isKinematic_ = false;
    int constraints_ = RigidbodyConstraintsNone;
    RigidbodyInterpolation interpolation_ = RigidbodyInterpolation::None;
    CollisionDetectionMode collisionDetectionMode_ = CollisionDetectionMode::Discrete;
    int solverIterations_ = physics_defaults::kSolverIterations;
    bool automaticCom_ = true;
    Vector3 com_{0, 0, 0};

    // State.
    PhysicsSystem* system_ = nullptr;
    bool registered_ = false;
    std::unique_ptr<PhysicsObject> object_;
    std::vector<Collider*> colliders_;
    Vector3 inertia_{1, 1, 1};
    Quaternion inertiaRotation_ = Quaternion::Identity();
    Quaternion principal_ = Quaternion::Identity();  // principal axes in the model frame (Bullet body frame)
    Vector3 builtCom_{0, 0, 0};       // centre of mass the Bullet body frame currently sits at
    uint64_t seenPoseVersion_ = 0;
    uint32_t frameRevision_ = 1;      // bumps when the centre-of-mass frame moves relative to the object
    int depth_ = 0;                   // hierarchy depth, parents write back first
    bool hasMoveTarget_ = false;
    Vector3 movePosition_{0, 0, 0};
    Quaternion moveRotation_ = Quaternion::Identity();
    Vector3 lastVelocity_{0, 0, 0};   // before the last step, for contact reports
    // Interpolation of the drawn pose.
    Vector3 prevPosition_{0, 0, 0}, currPosition_{0, 0, 0};
    Quaternion prevRotation_ = Quaternion::Identity(), currRotation_ = Quaternion::Identity();
    uint64_t drawnPoseVersion_ = 0;
};

}  // namespace engine
