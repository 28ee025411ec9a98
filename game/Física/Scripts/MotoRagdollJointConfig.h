#pragma once
#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Ref.h"
#include "engine/physics/ConfigurableJoint.h"

class MotoRagdollJointImitation;

// One jointed bone of a crash figure: drives its joint towards the local rotation of the same-named bone of
// the figure's animated skeleton, so the body keeps some tension while it tumbles.
class MotoRagdollJointConfig : public engine::Component {
public:
    bool invert = false;                                     ///< not read
    float torqueForce = 0;                                   ///< spring of the rotation drive
    float angularDamping = 0;                                ///< damper of the rotation drive
    float maxForce = 2000;                                   ///< largest force of the rotation drive
    float springForce = 0, springDamping = 0;                ///< spring and damper of the linear limit
    engine::Vector3 targetVel{0, 0, 0};                      ///< target angular velocity of the joint
    engine::Ref<engine::Transform> target;                   ///< the animated bone followed
    engine::Ref<engine::Transform> limb;                     ///< not read
    engine::JointDrive drive;                                ///< the rotation drive
    engine::SoftJointLimitSpring spring;                     ///< the linear limit spring
    engine::Ref<engine::ConfigurableJoint> joint;            ///< this bone's joint
    engine::Quaternion startingRotation = engine::Quaternion::Identity();  ///< inverse of target's start rotation
    engine::Ref<MotoRagdollJointImitation> ragdollJointImitation;  ///< the figure this bone belongs to
    bool onAnimatorIK = false;                               ///< the initial pose has been copied

    void OnStart() override;
    void OnAfterAnimation() override;
};
