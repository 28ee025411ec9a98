#pragma once
#include <optional>
#include <cstdint>

#include "engine/core/Curve.h"
#include "engine/core/Math.h"
#include "engine/core/Ref.h"
#include "engine/core/Routine.h"
#include "engine/core/WorldLocal.h"
#include "engine/core/FieldList.h"
#include "engine/core/TemplateRef.h"
#include "engine/net/FixedText.h"
#include "engine/net/NetworkedComponent.h"
#include "engine/net/Replicated.h"
#include "engine/physics/ConfigurableJoint.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"

#include "game/Física/Scripts/AirTimeSettings.h"
#include "game/Física/Scripts/BikeConfig.h"
#include "game/Física/Scripts/EngineSettings.h"
#include "game/Física/Scripts/MOTOCONFIG.h"
#include "game/Física/Scripts/MotoGeometry.h"
#include "game/Física/Scripts/WheelFrictionSettings.h"

class MotoProceduralIKHandler;
class IsColliding;
class RagdollController;
class Console;
class PlayerPanel;

// The rider's vehicle: one networked object per vehicle on every peer. The owner's copy simulates every physics
// step (drive, pushes, steering, lean, wheelies, air state, orientation) and publishes the few values remote copies
// draw their wheels, name plate and chat from.
class MotoController : public engine::NetworkedComponent {
public:
    MotoController();
    ~MotoController() override;

    // ---- configuration (from the template) ----
    bool isBike = false;                          ///< true: bicycle step; false: motorcycle step
    EngineSettings engineSettings;                ///< drive and gearing
    MotoGeometry motoGeometry;                    ///< the vehicle's parts
    WheelFrictionSettings wheelFrictionSettings;  ///< tyre grip
    MOTOCONFIG motoConfig;                        ///< wheelie tuning
    BikeConfig bikeConfig;                        ///< bicycle crank
    engine::Curve steerAngle;                     ///< full-lock steering angle (deg) by body speed (m/s)
    engine::Vector2 steerControls{3, 3};          ///< button steering: x sensitivity, y gravity (per second)
    engine::Vector3 RotationAxis{0, 1, 0};        ///< local axis `handles` turns about
    engine::Curve leanCurve;                      ///< lean (deg, before speed scaling) by the lean axis
    float axisAngle = 0;                          ///< tilt factor of the second front wheel visual with steering
    float xQuat = 0, zQuat = 0;                   ///< multipliers of that tilt about x and z
    engine::Vector3 centerOfMassOffset{0, 0, 0};  ///< body-local centre of mass in normal riding (m)
    bool groundConformity = false;                ///< true: every orientation update keeps the body's current roll
    AirTimeSettings airTimeSettings;              ///< behaviour off the ground
    engine::TemplateRef NamePlatePrefab;          ///< name plate shown above remote vehicles
    float rotateHandleAfter = 45;                 ///< bicycle: wheelie angle (deg) above which the bar swings aside
    float rotationOffsetOnWhelie = 0;             ///< rider forward-lean bound/offset on a wheelie (deg)
    float rotationOffsetOffWheelie = 0;           ///< rider forward-lean offset off a wheelie (deg)
    float maxLeansideAngleOnWheelie = 35;         ///< largest sideways lean of the rider on a wheelie (deg)
    float HandleAngleOnWheelie = 30;              ///< handlebar angle held to one side on a steep wheelie (deg)

    // ---- live input (written by the touch controls on the owner) ----
    float customSteerAxis = 0;            ///< smoothed steering, -1..1, negative = left
    float customAccelerationAxis = 0;     ///< smoothed throttle/brake, -1..1, positive = throttle
    float rawCustomAccelerationAxis = 0;  ///< 2 × the sum of pressed throttle-type buttons
    bool wheelieInput = false;            ///< wheelie requested this frame

    // ---- simulation state ----
    bool stuntMode = false;       ///< freestyle airtime above the height threshold
    bool isOnWheelie = false;     ///< front wheel up, rear down, pitch above 10°
    float wheelieAngle = 0;       ///< unsigned pitch of the body (deg, 0..90)
    float turnLeanAmount = 0;     ///< body roll produced by leaning (deg)
    float angle = 0;              ///< handlebar angle about RotationAxis (deg)
    bool lastLeft = false;        ///< last steering side on a wheelie
    int32_t currGear = 0;         ///< gear computed from speed this step
    int32_t prevGear = 0;         ///< gear computed the step before
    bool changeGear = false;      ///< false while a gear change is in progress
    float angleRotation = 0;      ///< integrated heading (deg)
    float groundZ = 0;            ///< last roll sampled by GroundConformity (deg)
    float MotoLeanOffset = 0;     ///< bicycle: extra roll written by the rider animation (deg)
    bool disableHandles = false;  ///< true while a trick holds the handlebar
    bool alreadyDid = false;      ///< remote copy: verified badge applied to the name plate

    // ---- references found at start ----
    engine::Ref<engine::Rigidbody> rb, fWheelRb, secondaryFWheelRb, rWheelRb;
    engine::Ref<engine::ConfigurableJoint> fPhysicsWheelConfigJoint, secondaryFPhysicsWheelConfigJoint,
        rPhysicsWheelConfigJoint;
    engine::Ref<MotoProceduralIKHandler> dsMPIKH;  ///< rider animation; receives the lean angles
    engine::Ref<IsColliding> ic;                   ///< contact flag of the rear physics wheel
    engine::Ref<RagdollController> rc;             ///< the rider's ragdoll
    engine::Ref<Console> console;                  ///< the scene's chat console
    engine::Ref<PlayerPanel> playerPanel;          ///< this vehicle's player-list entry (owned)
    engine::Ref<engine::SceneObject> NamePlate;    ///< remote copies: the name plate (owned)

    // ---- replicated, in wire order ----
    engine::Replicated<float> customLeanAxis{this, "customLeanAxis", 0.0f};          ///< lean axis, -1..1
    engine::Replicated<float> pickUpSpeed{this, "pickUpSpeed", 0.0f};                ///< min(speed × 0.2, 1)
    engine::Replicated<float> deltaAngularVelocity{this, "deltaAngularVelocity", 0.0f};  ///< rear wheel rate (rad/s)
    engine::Replicated<bool> isAccelerating{this, "isAccelerating", false};          ///< throttle held
    engine::Replicated<engine::FixedText32> playerName{this, "playerName", engine::FixedText32{}};  ///< rider name
    engine::Replicated<engine::FixedText512> message{this, "message", engine::FixedText512{}};     ///< last chat line
    engine::Replicated<bool> verified{this, "verified", false};                      ///< verified build
    /// Ground more than 1.5 m below the probe point (owner's physics step); copies hear the engine in the air by it.
    engine::Replicated<bool> isAirborne{this, "isAirborne", false};

    /// The locally owned vehicle of this World; kept after that vehicle is destroyed.
    static inline engine::WorldLocal<engine::Ref<MotoController>> Owner;

    /// Cuts the drive torque for `time` seconds of game time while the gear changes.
    engine::Routine GearChange(float time);
    /// Base roll (deg) the orientation update adds: the body's current roll when `toggle`, else the last one.
    float GroundConformity(bool toggle);
    /// Appends "name: line" to the console when the chat text changes (2 bytes at least).
    void AddToConsole(const engine::FixedText512& previous, const engine::FixedText512& current);
    /// Shows the current player name on this vehicle's player-list entry.
    void OnPlayerNameChanged(const engine::FixedText32& previous, const engine::FixedText32& current);

    /// Unsigned pitch (deg, 0..90, nose up or down alike) of a vehicle turned by `rotation`: the angle between its
    /// nose and its heading levelled to the horizontal. The wheelie angle here and the rider status's pitch limit
    /// both read it.
    static float PitchOf(engine::Quaternion rotation);

    const char* TypeName() const override { return "MotoController"; }
    static void Fields(engine::FieldList<MotoController>& f);
    /// The gearbox at a speed (m/s) with n gears: gear k covers (k-1)·n .. k·n m/s; the ratio is the position within it.
    static void GearAt(float speed, int32_t numOfGears, int32_t& gear, float& ratio);

protected:
    void OnCreate() override;
    void OnStart() override;
    void OnPhysicsStep() override;
    void OnDestroy() override;

private:
    // The tests' way to the pieces of the step below (tests/support/MotoControllerTestAccess.h).
    friend struct MotoControllerTestAccess;

    /// The handlebar part of the physics step: eases `angle` toward the steering (mirrored on a wheelie, held to the
    /// last steered side above 45°) and turns `handles`; a wheelie angle that is not a number counts as 0.
    void SteerHandlebar(float speed, float dt, float steepAfter = 45);
    /// The rider part of the physics step: forward and sideways lean and the wheelie flag on `dsMPIKH`.
    void LeanRider(float dt, bool clampEasing = true);
    // The owner's step of a complete vehicle, after the shared steps (OnPhysicsStep checks both).
    void MotorcycleStep(float dt);
    void BicycleStep(float dt);
    // Pieces of the owner's step shared by the motorcycle and the bicycle.
    void DetectWheelie(engine::Vector3 down);
    void AimFrontWheels(engine::Quaternion bodyRot, float speed, bool secondary);
    /// Puts the rear wheel's axle back on its arm, keeping the wheel's spin angle.
    void SeatRearAxle();
    void UpdateGears(float speed);
    void ApplyWheelFriction(bool secondary, float dt);
    void BrakePush(engine::Vector3 forward);
    void RollingResistance(engine::Vector3 forward, float dt);
    void ProbeGround(engine::Vector3 right, float dt);
    void WheelieTorques(float brakeAxis);
    /// Writes the body's orientation from the lean and the ground (yaw: a fixed heading, or the body's own).
    void WriteOrientation(engine::Rigidbody& body, float dt, std::optional<float> yaw, float extraRoll);
    /// Takes `share` (0..1) of the body's roll rate about its forward axis away, with the sideways swing of its
    /// centre of mass that the roll carried.
    void StopRoll(engine::Rigidbody& body, engine::Quaternion rotation, float share);
    void StopWheelieLean(engine::Rigidbody& body, engine::Quaternion rotation, float share);
    void SharedSteps(float dt);
    void RemoteSteps(float dt);
    void ScaleSolverIterations();
    void ApplySideGrip(engine::SceneObject& wheel, engine::Rigidbody& wheelRb, engine::Vector2 friction, float dt);
    void OrientSecondaryFrontVisual(float speed);
    bool HasSecondaryFrontWheel() const;
    bool Ray(engine::Vector3 origin, engine::Vector3 direction, float length, float* distance = nullptr);

    engine::Quaternion rearAxleRest_;  // rear wheel's rotation relative to its arm at start
    int rayCasts_ = 0;
    int lastStepRayCasts_ = 0;  // ray casts made by the last owner physics step (at most six)
};
