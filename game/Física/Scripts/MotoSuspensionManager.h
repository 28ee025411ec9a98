#pragma once
#include "engine/core/Math.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/net/NetworkedComponent.h"
#include "engine/net/Replicated.h"
#include "engine/physics/ConfigurableJoint.h"

class MotoController;

// The vehicle's sprung front fork (a part sliding along its local y) and swinging rear arm (a part turning about its
// local x). The owner sets the two joints up at start and measures the fork travel and the arm angle on every
// network tick; remote copies, whose joints do not simulate, show both from the replicated values. Every frame the
// visible fork tube keeps the handlebar's orientation and the visible rear spring shrinks as the arm swings.
class MotoSuspensionManager : public engine::NetworkedComponent {
public:
    int t = 0;                                             ///< id of the network-tick handler (0: none)
    bool enable = false;                                   ///< true: sprung joints and moving parts; false: locked
    engine::Ref<engine::SceneObject> fSuspension;          ///< front fork part, slides along its local y
    engine::Ref<engine::SceneObject> rSuspension;          ///< rear swing arm, turns about its local x
    float frontSpring = 0, frontDamper = 0;                ///< fork drive: spring (N/m) and damper (N·s/m)
    float rearSpring = 0, rearDamper = 0;                  ///< arm drive: spring (N·m/rad) and damper
    engine::Ref<engine::SceneObject> frontSuspensionMesh;  ///< optional visible fork tube, turned like the handlebar
    engine::Ref<engine::SceneObject> spring;               ///< optional visible rear spring, squashed by the arm
    engine::Ref<MotoController> motoController;            ///< the controller on this object; set at start
    engine::JointDrive fDrive{0, 0, 0, false};             ///< working record of the fork drive
    engine::JointDrive rDrive{0, 0, 0, false};             ///< working record of the arm drive
    engine::SoftJointLimit fLimit;                         ///< working record of the fork's linear limit
    engine::SoftJointLimitSpring fSpring;                  ///< working record of that limit's spring
    engine::Vector3 fSuspensionDirection{0, 1, 0};         ///< local direction a remote copy moves the fork along
    engine::Quaternion rSuspensionAngleInitialRot = engine::Quaternion::Identity();  ///< arm's local rotation at start
    engine::Replicated<float> fSuspensionElevation{this, "fSuspensionElevation", 0.0f};  ///< fork travel, m (≥ 0)
    engine::Replicated<float> rSuspensionAngle{this, "rSuspensionAngle", 0.0f};          ///< arm angle, deg (≥ 0)
    engine::Vector3 fSuspensionInitialPos{0, 0, 0};        ///< fork's local position at start
    engine::Vector3 initialSpringScale{1, 1, 1};           ///< visible spring's local scale at start

    const char* TypeName() const override { return "MotoSuspensionManager"; }
    static void Fields(engine::FieldList<MotoSuspensionManager>& f);

    /// The owner's measurement, run on every network tick: fork travel and arm angle from their start poses.
    void OnNetworkTick();
    /// Angle (deg) between two rotations; 0 when they are closer than the dot-product threshold 0.999999.
    static float AngleBetween(const engine::Quaternion& a, const engine::Quaternion& b);

protected:
    void OnStart() override;
    void OnFrame() override;
    void OnDestroy() override;

private:
    void SetUpJoints();
    engine::NetworkManager* tickSource_ = nullptr;  // where `t` is registered
};
