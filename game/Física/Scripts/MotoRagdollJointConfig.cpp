#include "game/Física/Scripts/MotoRagdollJointConfig.h"

#include "game/Física/Scripts/MotoRagdollJointImitation.h"

using namespace engine;

void MotoRagdollJointConfig::OnStart() {
    // The figure this bone belongs to, so that two figures at once each take their own rider's pose.
    ragdollJointImitation = sceneObject().GetComponentInParent<MotoRagdollJointImitation>(true);
    joint = GetComponent<ConfigurableJoint>();
    maxForce = 2000;
    springForce = springDamping = 0;
    targetVel = Vector3::zero();
    // A bone without a bone to follow hangs limp instead of springing towards an arbitrary pose.
    drive.positionSpring = target ? torqueForce : 0;
    drive.positionDamper = target ? angularDamping : 0;
    drive.maximumForce = maxForce;
    spring.spring = springForce;
    spring.damper = springDamping;
    if (!joint) return;
    joint->SetRotationDriveMode(RotationDriveMode::Slerp);
    joint->SetSlerpDrive(drive);
    joint->SetLinearLimitSpring(spring);
    joint->SetTargetAngularVelocity(targetVel);
    joint->SetConfiguredInWorldSpace(false);
    // The joint's target is this bone's rotation relative to its parent bone; with the bodies swapped the drive
    // would pull each bone to the mirror of the animated pose.
    joint->SetSwapBodies(false);
    const bool allLimited = joint->angularXMotion() == ConfigurableJointMotion::Limited &&
                            joint->angularYMotion() == ConfigurableJointMotion::Limited &&
                            joint->angularZMotion() == ConfigurableJointMotion::Limited;
    if (!allLimited) {
        joint->SetAngularXMotion(ConfigurableJointMotion::Free);
        joint->SetAngularYMotion(ConfigurableJointMotion::Free);
        joint->SetAngularZMotion(ConfigurableJointMotion::Free);
    }
    joint->SetXMotion(ConfigurableJointMotion::Locked);
    joint->SetYMotion(ConfigurableJointMotion::Locked);
    joint->SetZMotion(ConfigurableJointMotion::Locked);
    if (target) startingRotation = Quaternion::Inverse(target->localRotation());
}

void MotoRagdollJointConfig::OnAfterAnimation() {
    if (joint && target) joint->SetTargetRotation(target->localRotation() * startingRotation);
    if (!onAnimatorIK) {
        if (ragdollJointImitation) ragdollJointImitation->CopyInitialPositions();
        onAnimatorIK = true;
    }
}

ENGINE_COMPONENT(MotoRagdollJointConfig);
