#pragma once
#include <memory>

#include "engine/core/Component.h"
#include "engine/physics/PhysicsDefaults.h"

class btGeneric6DofSpring2Constraint;

namespace engine {

class PhysicsSystem;
class Rigidbody;

/// Whether the joint lets its body move along or turn about one axis of the joint frame.
enum class ConfigurableJointMotion { Locked = 0, Limited = 1, Free = 2 };
/// XYAndZ drives the twist about X with angularXDrive and the swing with angularYZDrive; Slerp drives
/// the whole rotation with slerpDrive.
enum class RotationDriveMode { XYAndZ = 0, Slerp = 1 };
enum class JointProjectionMode { None = 0, PositionAndRotation = 1 };

/// A spring-damper pulling towards the target, bounded by maximumForce (N, or N·m for rotations).
struct JointDrive {
    float positionSpring = 0.0f;
    float positionDamper = 0.0f;
    float maximumForce = physics_defaults::kInfinity;
    bool useAcceleration = false;  ///< spring and damper act as accelerations (the bodies' masses cancel out)
    static void Fields(FieldList<JointDrive>& f) {
        f("positionSpring", &JointDrive::positionSpring)("positionDamper", &JointDrive::positionDamper)(
            "maximumForce", &JointDrive::maximumForce)("useAcceleration", &JointDrive::useAcceleration);
    }
};

/// A limit: metres for linear axes, degrees for angular ones.
struct SoftJointLimit {
    float limit = 0.0f;
    float bounciness = 0.0f;       ///< 0..1, how much speed survives hitting a hard limit
    float contactDistance = 0.0f;  ///< kept for content; the limit is exact
    static void Fields(FieldList<SoftJointLimit>& f) {
        f("limit", &SoftJointLimit::limit)("bounciness", &SoftJointLimit::bounciness)(
            "contactDistance", &SoftJointLimit::contactDistance);
    }
};

/// With a spring above 0 the limit is soft: past it a spring-damper pulls back.
struct SoftJointLimitSpring {
    float spring = 0.0f;
    float damper = 0.0f;
    static void Fields(FieldList<SoftJointLimitSpring>& f) {
        f("spring", &SoftJointLimitSpring::spring)("damper", &SoftJointLimitSpring::damper);
    }
};

/// Joins the body on this object to connectedBody (or to the world). The joint frame has X = axis,
/// Y = secondaryAxis (made perpendicular), Z = X × Y, at anchor; both in the object's local axes, or in
/// world axes when configuredInWorldSpace. The rest pose is the two bodies' relative pose when the joint is
/// made, or when the axes or anchor are set again (the steering code re-aims a wheel's axle every step that way).
/// Drives, soft limits and projection are done by this layer at every step.
class ConfigurableJoint : public Component {
public:
    ConfigurableJoint();
    ~ConfigurableJoint() override;

    Rigidbody* connectedBody() const { return connectedBody_.get(); }
    void SetConnectedBody(Rigidbody* body);
    const Vector3& anchor() const { return anchor_; }
    void SetAnchor(const Vector3& a);
    const Vector3& connectedAnchor() const { return connectedAnchor_; }
    void SetConnectedAnchor(const Vector3& a);
    bool autoConfigureConnectedAnchor() const { return autoConfigureConnectedAnchor_; }
    void SetAutoConfigureConnectedAnchor(bool on);
    const Vector3& axis() const { return axis_; }
    /// Rebuilds the joint frames from the bodies' current relative pose.
    void SetAxis(const Vector3& a);
    const Vector3& secondaryAxis() const { return secondaryAxis_; }
    void SetSecondaryAxis(const Vector3& a);

    ConfigurableJointMotion xMotion() const { return xMotion_; }
    ConfigurableJointMotion yMotion() const { return yMotion_; }
    ConfigurableJointMotion zMotion() const { return zMotion_; }
    ConfigurableJointMotion angularXMotion() const { return angularXMotion_; }
    ConfigurableJointMotion angularYMotion() const { return angularYMotion_; }
    ConfigurableJointMotion angularZMotion() const { return angularZMotion_; }
    void SetXMotion(ConfigurableJointMotion m) { SetMotion(0, m); }
    void SetYMotion(ConfigurableJointMotion m) { SetMotion(1, m); }
    void SetZMotion(ConfigurableJointMotion m) { SetMotion(2, m); }
    void SetAngularXMotion(ConfigurableJointMotion m) { SetMotion(3, m); }
    void SetAngularYMotion(ConfigurableJointMotion m) { SetMotion(4, m); }
    void SetAngularZMotion(ConfigurableJointMotion m) { SetMotion(5, m); }

    const SoftJointLimit& linearLimit() const { return linearLimit_; }
    void SetLinearLimit(const SoftJointLimit& l);
    const SoftJointLimitSpring& linearLimitSpring() const { return linearLimitSpring_; }
    void SetLinearLimitSpring(const SoftJointLimitSpring& s);
    const SoftJointLimit& lowAngularXLimit() const { return lowAngularXLimit_; }
    void SetLowAngularXLimit(const SoftJointLimit& l);
    const SoftJointLimit& highAngularXLimit() const { return highAngularXLimit_; }
    void SetHighAngularXLimit(const SoftJointLimit& l);
    const SoftJointLimit& angularYLimit() const { return angularYLimit_; }
    void SetAngularYLimit(const SoftJointLimit& l);
    const SoftJointLimit& angularZLimit() const { return angularZLimit_; }
    void SetAngularZLimit(const SoftJointLimit& l);

    // Drives: read at every step, so plain setters.
    const JointDrive& xDrive() const { return xDrive_; }
    void SetXDrive(const JointDrive& d) { xDrive_ = d; }
    const JointDrive& yDrive() const { return yDrive_; }
    void SetYDrive(const JointDrive& d) { yDrive_ = d; }
    const JointDrive& zDrive() const { return zDrive_; }
    void SetZDrive(const JointDrive& d) { zDrive_ = d; }
    const JointDrive& angularXDrive() const { return angularXDrive_; }
    void SetAngularXDrive(const JointDrive& d) { angularXDrive_ = d; }
    const JointDrive& angularYZDrive() const { return angularYZDrive_; }
    void SetAngularYZDrive(const JointDrive& d) { angularYZDrive_ = d; }
    const JointDrive& slerpDrive() const { return slerpDrive_; }
    void SetSlerpDrive(const JointDrive& d) { slerpDrive_ = d; }
    RotationDriveMode rotationDriveMode() const { return rotationDriveMode_; }
    void SetRotationDriveMode(RotationDriveMode m) { rotationDriveMode_ = m; }
    /// Position of the anchor in the connected joint frame that the linear drives pull towards, m.
    const Vector3& targetPosition() const { return targetPosition_; }
    void SetTargetPosition(const Vector3& p) { targetPosition_ = p; }
    const Vector3& targetVelocity() const { return targetVelocity_; }
    void SetTargetVelocity(const Vector3& v) { targetVelocity_ = v; }
    /// Rotation of this body's joint frame relative to its rest orientation, in joint axes.
    const Quaternion& targetRotation() const { return targetRotation_; }
    void SetTargetRotation(const Quaternion& q) { targetRotation_ = q; }
    /// rad/s in joint axes.
    const Vector3& targetAngularVelocity() const { return targetAngularVelocity_; }
    void SetTargetAngularVelocity(const Vector3& w) { targetAngularVelocity_ = w; }

    bool configuredInWorldSpace() const { return configuredInWorldSpace_; }
    void SetConfiguredInWorldSpace(bool on);
    /// The connected body takes this body's role: the motions and targets describe it relative to this one.
    bool swapBodies() const { return swapBodies_; }
    void SetSwapBodies(bool on);
    bool enableCollision() const { return enableCollision_; }
    void SetEnableCollision(bool on);
    JointProjectionMode projectionMode() const { return projectionMode_; }
    void SetProjectionMode(JointProjectionMode m) { projectionMode_ = m; }
    float projectionDistance() const { return projectionDistance_; }
    void SetProjectionDistance(float d) { projectionDistance_ = d; }
    float projectionAngle() const { return projectionAngle_; }
    void SetProjectionAngle(float deg) { projectionAngle_ = deg; }
    /// Kept for content; the solver here has no separate preprocessing pass.
    bool enablePreprocessing() const { return enablePreprocessing_; }
    void SetEnablePreprocessing(bool on) { enablePreprocessing_ = on; }

    /// Current position of this body's anchor in the connected joint frame, m.
    Vector3 currentOffset() const;
    /// Current rotation of this body's joint frame relative to its rest orientation, in joint axes.
    Quaternion currentRotation() const;

    void OnEnable() override;
    void OnDisable() override;

    static void Fields(FieldList<ConfigurableJoint>& f);

private:
    friend class PhysicsSystem;
    void SetMotion(int axis, ConfigurableJointMotion m);
    /// Motions by index: linear X, Y, Z, then angular X, Y, Z.
    ConfigurableJointMotion& motionField(int i) {
        ConfigurableJointMotion* m[6] = {&xMotion_, &yMotion_, &zMotion_, &angularXMotion_, &angularYMotion_, &angularZMotion_};
        return *m[i];
    }
    ConfigurableJointMotion motionAt(int i) const { return const_cast<ConfigurableJoint*>(this)->motionField(i); }
    void Prepare(float dt);      // before a step: build, re-frame, limits, drives
    void Project();              // after a step
    void Release();              // removes the Bullet constraint
    void BuildFrames();
    void PushFrames();
    void ApplyLimits();
    void ApplyDrives(float dt);
    Rigidbody* ownBody() const;

    Ref<Rigidbody> connectedBody_;
    Vector3 anchor_{0, 0, 0};
    Vector3 connectedAnchor_{0, 0, 0};
    bool autoConfigureConnectedAnchor_ = true;
    Vector3 axis_{1, 0, 0};
    Vector3 secondaryAxis_{0, 1, 0};
    ConfigurableJointMotion xMotion_ = ConfigurableJointMotion::Free;
    ConfigurableJointMotion yMotion_ = ConfigurableJointMotion::Free;
    ConfigurableJointMotion zMotion_ = ConfigurableJointMotion::Free;
    ConfigurableJointMotion angularXMotion_ = ConfigurableJointMotion::Free;
    ConfigurableJointMotion angularYMotion_ = ConfigurableJointMotion::Free;
    ConfigurableJointMotion angularZMotion_ = ConfigurableJointMotion::Free;
    SoftJointLimit linearLimit_;
    SoftJointLimitSpring linearLimitSpring_;
    SoftJointLimit lowAngularXLimit_;
    SoftJointLimit highAngularXLimit_;
    SoftJointLimit angularYLimit_;
    SoftJointLimit angularZLimit_;
    JointDrive xDrive_, yDrive_, zDrive_, angularXDrive_, angularYZDrive_, slerpDrive_;
    RotationDriveMode rotationDriveMode_ = RotationDriveMode::XYAndZ;
    Vector3 targetPosition_{0, 0, 0};
    Vector3 targetVelocity_{0, 0, 0};
    Quaternion targetRotation_ = Quaternion::Identity();
    Vector3 targetAngularVelocity_{0, 0, 0};
    bool configuredInWorldSpace_ = false;
    bool swapBodies_ = false;
    bool enableCollision_ = false;
    JointProjectionMode projectionMode_ = JointProjectionMode::None;
    float projectionDistance_ = physics_defaults::kProjectionDistance;
    float projectionAngle_ = physics_defaults::kProjectionAngle;
    bool enablePreprocessing_ = true;

    PhysicsSystem* system_ = nullptr;
    bool registered_ = false;
    std::unique_ptr<btGeneric6DofSpring2Constraint> constraint_;
    Rigidbody* builtA_ = nullptr;  // bodies the constraint was built for
    Rigidbody* builtB_ = nullptr;
    bool builtSwap_ = false;
    bool builtCollision_ = false;
    bool framesDirty_ = true;
    bool framesBuilt_ = false;
    bool limitsDirty_ = true;
    uint32_t revisionA_ = 0, revisionB_ = 0;
    // Joint frames in the two objects' unscaled local coordinates (B: world when not connected).
    Vector3 frameAPos_{0, 0, 0}, frameBPos_{0, 0, 0};
    Quaternion frameARot_ = Quaternion::Identity(), frameBRot_ = Quaternion::Identity();
};

}  // namespace engine
