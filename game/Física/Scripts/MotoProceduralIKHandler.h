#pragma once
#include <cstdint>

#include "engine/anim/MultiAimConstraint.h"
#include "engine/anim/MultiParentConstraint.h"
#include "engine/anim/TwoBoneIKConstraint.h"
#include "engine/core/Math.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/net/NetworkedComponent.h"
#include "engine/net/Replicated.h"

class MotoController;
class MotoAnimController;
class PedalsLogic;
namespace engine { class Rigidbody; }

// Noise settings of the rider's idle sway.
struct NoiseProperties {
    bool useNoise = false;   ///< advance the noise state on the owner
    float noiseRange = 0;    ///< amplitude of the noise
    float speedScale = 1;    ///< the shortest hold time is 1 / speedScale seconds
    static void Fields(engine::FieldList<NoiseProperties>& f);
};

// Poses the rider's upper body and head on top of the animation: every physics step it moves the hip, chest and
// head targets from the lean angles the owner's vehicle physics publishes, and eases the rider between its normal
// and its wheelie seat position. The pose is computed on every peer from the replicated lean angles.
class MotoProceduralIKHandler : public engine::NetworkedComponent {
public:
    engine::Ref<MotoController> motoController;          ///< on the parent object; set at start
    engine::Ref<MotoAnimController> motoAnimController;  ///< on this object; set at start
    engine::Ref<engine::SceneObject> hipIKTarget;        ///< first source of the hip multi-parent constraint
    engine::Ref<engine::SceneObject> chestIKTarget;      ///< target of the chest two-bone constraint
    engine::Ref<engine::SceneObject> headIKTarget;       ///< first source of the head multi-aim constraint
    engine::Ref<engine::SceneObject> leftFootIKTarget;   ///< target of the left-foot constraint
    engine::Ref<engine::SceneObject> rightFootIKTarget;  ///< target of "Rig 1/RightFootIK"
    engine::Ref<engine::SceneObject> rightHandIKTarget;  ///< target of "Rig 1/RightHandIK"
    engine::Ref<engine::SceneObject> Head;               ///< held
    engine::Vector2 chestIKRange{0, 0}, hipIKRange{0, 0}, headIKRange{0, 0};  ///< held
    engine::Ref<engine::TwoBoneIKConstraint> chestRange; ///< chest constraint; weight forced to 1 while enabled
    engine::Ref<engine::MultiParentConstraint> hipRange; ///< hip constraint; weight forced to 1 while enabled
    engine::Ref<engine::MultiAimConstraint> headRange;   ///< head constraint; weight forced to 1 while enabled
    engine::Vector3 hipOffset{0, 0, 0}, chestOffset{0, 0, 0}, headOffset{0, 0, 0};  ///< start local positions
    engine::Vector3 leftFootInitialPos{0, 0, 0}, rightFootInitialPos{0, 0, 0}, rightHandInitialPos{0, 0, 0};
    engine::Quaternion leftFootInitialRot{0, 0, 0, 1}, rightFootInitialRot{0, 0, 0, 1}, rightHandInitialRot{0, 0, 0, 1};
    NoiseProperties noiseProperties;                     ///< idle sway noise settings
    float perlinNoise = 0, animatedNoise = 0, snapTime = 0, randomTime = 0;  ///< noise state
    int32_t returnToOrg = 0;                             ///< noise phase counter
    float initialChestRotationX = 0, initialHipRotationX = 0;  ///< start X Euler angles of chest and hip targets, deg
    engine::Replicated<float> leanFowardAngle{this, "leanFowardAngle", 0.0f};      ///< forward lean, deg
    engine::Replicated<float> leanSidewaysAngle{this, "leanSidewaysAngle", 0.0f};  ///< sideways lean, deg
    engine::Replicated<bool> isOnWheelie{this, "isOnWheelie", false};              ///< vehicle on its back wheel
    engine::Vector3 stuntModeHead{0, 0, 0}, impact{0, 0, 0};  ///< held
    engine::Vector3 impactDirection{0, 0, 1};                  ///< held
    engine::Ref<engine::SceneObject> camera;                   ///< the main camera's object; set at start
    bool isEnabled = true;                                      ///< false: only the head target is placed
    engine::Replicated<engine::Vector3> impactDirectionNV{this, "impactDirectionNV", engine::Vector3{0, 0, 1}};
    engine::Vector3 velocity{0, 0, 0};                          ///< held
    float smoothGearRatio = 0, turnAngleX = 0, stuntModeBody = 0, wheelieFactor = 0;  ///< held
    engine::Replicated<float> turnAngleXNV{this, "turnAngleXNV", 0.0f};
    engine::Replicated<float> stuntModeBodyNV{this, "stuntModeBodyNV", 0.0f};
    engine::Replicated<float> wheelieFactorNV{this, "wheelieFactorNV", 0.0f};
    engine::Vector3 initialHipLocalPos{0, 0, 0};                ///< hip target's start local position
    engine::Ref<PedalsLogic> pl;                                ///< the bicycle's crank; set at start
    engine::Ref<engine::Rigidbody> rb;                          ///< the vehicle body; set at start
    engine::Vector2 MaxMin{0, 0};          ///< rider's local Z target: -x on a wheelie, -y otherwise, m
    float liftingAmount = 0.2f;            ///< bicycle hip lift, m
    float StartJiggling = 20;              ///< speed at which the bicycle body sway starts, m/s
    float EndJiggling = 30;                ///< speed at which the sway is full, m/s
    float t = 0;                           ///< smoothed pedal phase, about -1..1
    float IOW = 1;                         ///< smoothed pedalling factor, 0..1
    float angle = 0;                       ///< held

    const char* TypeName() const override { return "MotoProceduralIKHandler"; }
    void OnStart() override;
    void OnPhysicsStep() override;

    static void Fields(engine::FieldList<MotoProceduralIKHandler>& f);

private:
    void PlaceHeadTarget();
    void MotorcycleAnimation(float dt);
    void BicycleAnimation(float dt);
    void AdvanceNoise(float dt);
    void EaseSeat(float dt);
};
