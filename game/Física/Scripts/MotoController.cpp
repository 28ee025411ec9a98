#include "game/Física/Scripts/MotoController.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "engine/core/World.h"
#include "engine/prefs/Prefs.h"
#include "engine/services/ServicesClient.h"
#include "engine/ui/Text.h"
#include "game/0Cenas/Motos/Systems/Chat/Scripts/Console.h"
#include "game/0Cenas/Motos/Systems/Chat/Scripts/ShownText.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/PlayerPanel.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/PlayerPanelManager.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/Verified.h"
#include "game/Física/Bicicleta/Scripts/PedalsLogic.h"
#include "game/Física/Scripts/IsColliding.h"
#include "game/Física/Scripts/MotoCamera.h"
#include "game/Física/Scripts/MotoProceduralIKHandler.h"
#include "game/0Cenas/Motos/Systems/RagDoll/Scripts/RagdollController.h"
#include "game/Outros Scripts/PrefsKeys.h"

using engine::Quaternion;
using engine::Vector3;
namespace m = engine::math;

namespace {

// The physics step the per-step terms of the ride (side grip, stunt pitch impulse) are written for.
constexpr float kDesignStep = 0.02f;

float Clamp01(float x) { return x < 0 ? 0 : (x > 1 ? 1 : x); }
// Moves v toward t by the fraction rate·dt of the gap: from 0 to 30 at rate 20 and dt 0.02 s gives
// 12, then 19.2. Unclamped, a product above 1 passes the target.
float Ease(float v, float t, float rate, float dt, bool clamp = true) {
    return v + (t - v) * (clamp ? Clamp01(rate * dt) : rate * dt);
}
bool IsNaN(float x) { return std::isnan(x); }

}  // namespace

float MotoController::PitchOf(Quaternion rotation) {
    // Worked in double: near level the cosine is within float rounding of 1, and the angle would come out in steps.
    const Vector3 a = Quaternion::Euler(0, rotation.EulerAngles().y, 0) * Vector3::forward();
    const Vector3 b = rotation * Vector3::forward();
    const double lengths = std::sqrt(double(a.SqrMagnitude()) * double(b.SqrMagnitude()));
    if (lengths < 1e-15) return 0;
    const double dot = (double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z) / lengths;
    return float(std::acos(std::clamp(dot, -1.0, 1.0)) * 57.29577951308232);
}

MotoController::MotoController() = default;
MotoController::~MotoController() = default;

// Both parts are needed; a vehicle with just one of them is handled as having a single front
// wheel.
bool MotoController::HasSecondaryFrontWheel() const {
    return motoGeometry.secondaryFVisualWheel && motoGeometry.secondaryFPhysicsWheel;
}

// Counts each cast for lastStepRayCasts_. On a miss `distance` is left untouched, so callers must
// check the result first.
bool MotoController::Ray(Vector3 origin, Vector3 direction, float length, float* distance) {
    ++rayCasts_;
    engine::RaycastHit hit;
    if (!engine::Physics::Raycast(origin, direction, hit, length)) return false;
    if (distance) *distance = hit.distance;
    return true;
}

void MotoController::OnCreate() {
    // A vehicle always starts upright: only its heading survives.
    Vector3 e = transform().rotation().EulerAngles();
    transform().SetRotation(Quaternion::Euler(0, m::Repeat(e.y, 360.0f), 0));
}

void MotoController::OnPhysicsStep() {
    const float dt = world().time().fixedDeltaTime;
    // Must come before the owner's steps, which need this step's wheelieAngle.
    SharedSteps(dt);
    if (!IsOwner()) {
        RemoteSteps(dt);
        return;
    }
    // A vehicle missing a part was reported at start and is not simulated.
    if (!rb || !fWheelRb || !rWheelRb || !fPhysicsWheelConfigJoint || !motoGeometry.handles ||
        !motoGeometry.fVisualWheel || !motoGeometry.rVisualWheel || !motoGeometry.fPhysicsWheel ||
        !motoGeometry.rPhysicsWheel)
        return;
    rayCasts_ = 0;
    if (isBike)
        BicycleStep(dt);
    else
        MotorcycleStep(dt);
}

void MotoController::BicycleStep(float dt) {
    engine::Rigidbody& body = *rb;
    const Quaternion bodyRot = transform().rotation();
    const Vector3 forward = bodyRot * Vector3::forward();
    const Vector3 right = bodyRot * Vector3::right();
    const Vector3 down = bodyRot * Vector3::down();
    const float speed = body.velocity().Magnitude();
    const bool secondary = HasSecondaryFrontWheel() && secondaryFWheelRb && secondaryFPhysicsWheelConfigJoint;

    isAccelerating = rawCustomAccelerationAxis > 0;
    // The rider's pedalling turns the crank at 1.5/7 of the rear wheel's rate.
    if (isAccelerating.Value() && bikeConfig.pedals)
        PedalsLogic::TurnCrank(bikeConfig.pedals->transform(), deltaAngularVelocity.Value(), dt);

    AimFrontWheels(bodyRot, speed, secondary);
    SeatRearAxle();

    // No throttle shift of the centre of mass: moved 0.5 to 1 m forward it would sit ahead of a bicycle's front
    // axle and throw the rider over the bars.
    if (stuntMode) {
        if (auto* box = GetComponent<engine::BoxCollider>()) body.SetCenterOfMass(box->center());
    } else {
        body.SetCenterOfMass(centerOfMassOffset);
    }

    UpdateGears(speed);

    // Pedals and brakes work only through a rear wheel on the ground; in the air the throttle reads 0 until the
    // controls write it again.
    const bool rearDown = ic && ic->isColliding;
    if (rearDown) {
        if (rawCustomAccelerationAxis > 0) {
            const float g = engineSettings.currentGear <= 0 ? 0.0f : 1.0f;
            rWheelRb->AddTorque(right * engineSettings.torque * customAccelerationAxis * g, engine::ForceMode::Force);
        }
        if (rawCustomAccelerationAxis > 0 && !isAirborne)
            body.AddForce(forward * engineSettings.accelerationCurve.Evaluate(engineSettings.gearRatio),
                          engine::ForceMode::Force);
    } else {
        customAccelerationAxis = 0;
        rawCustomAccelerationAxis = 0;
    }
    if (rearDown && speed < engineSettings.reversingSpeed && rawCustomAccelerationAxis < 0 && !isAirborne)
        body.AddForce(-forward * engineSettings.accelerationCurve.Evaluate(customAccelerationAxis) * 0.5f,
                      engine::ForceMode::Force);
    {
        const float z = (Quaternion::Inverse(bodyRot) * body.velocity()).z;
        if (rearDown && rawCustomAccelerationAxis < 0 && z >= -5 && !isAirborne) BrakePush(forward);
    }

    RollingResistance(forward, dt);
    pickUpSpeed = std::min(speed * 0.2f, 1.0f);
    SteerHandlebar(speed, dt, rotateHandleAfter);
    if (secondary) OrientSecondaryFrontVisual(speed);
    turnLeanAmount = -std::min(speed * 0.1f, 1.0f) * leanCurve.Evaluate(customLeanAxis.Value());
    ApplyWheelFriction(secondary, dt);
    motoGeometry.rVisualWheel->transform().SetRotation(motoGeometry.rPhysicsWheel->transform().rotation());
    // The rider's leans and wheelie flag use the previous step's wheelie state; the easing is not limited to 1.
    LeanRider(dt, false);

    DetectWheelie(down);
    ProbeGround(right, dt);

    // Orientation: the body keeps its own yaw (no heading integration) and takes the rider's extra roll.
    WriteOrientation(body, dt, std::nullopt, MotoLeanOffset);

    // A bicycle's nose-down brake reads the eased throttle axis.
    WheelieTorques(customAccelerationAxis);

    const Quaternion wheelRot = motoGeometry.rPhysicsWheel->transform().rotation();
    deltaAngularVelocity = (Quaternion::Inverse(wheelRot) * rWheelRb->angularVelocity()).x;
    lastStepRayCasts_ = rayCasts_;
}

// Relies on wheelieAngle from SharedSteps of the same step. That angle has no sign, so the two
// wheel rays are what tell a raised nose from a dipped one.
void MotoController::DetectWheelie(Vector3 down) {
    // Front wheel free, rear wheel on something, nose up.
    const bool frontFree = !Ray(motoGeometry.fVisualWheel->transform().position(), down, 0.6f);
    const bool rearDown = Ray(motoGeometry.rVisualWheel->transform().position(), Vector3::down(), 0.6f);
    isOnWheelie = frontFree && rearDown && wheelieAngle > 10;
}

void MotoController::AimFrontWheels(Quaternion bodyRot, float speed, bool secondary) {
    // The front physics wheel rolls where the handlebar points.
    motoGeometry.fPhysicsWheel->transform().SetRotation(motoGeometry.handles->transform().rotation());
    fPhysicsWheelConfigJoint->SetAxis(Vector3{1, 0, 0});
    if (secondary) {
        const Vector3 e = bodyRot.EulerAngles();
        // Body pitch and yaw are taken over but roll is set to 0, so this wheel does not lean with
        // the body. A yaw of 90 with half steering and a 30° limit gives 105.
        motoGeometry.secondaryFPhysicsWheel->transform().SetRotation(
            Quaternion::Euler(e.x, e.y + customSteerAxis * steerAngle.Evaluate(speed), 0));
        secondaryFPhysicsWheelConfigJoint->SetAxis(Vector3{1, 0, 0});
    }
}

void MotoController::BrakePush(Vector3 forward) {
    // The brake works through the tyres, so it pushes where they meet the ground, under the centre of mass: the
    // load moves onto the front wheel and the fork dives (pushed at the centre of mass itself, it never did).
    const Vector3 com = rb->centerOfMass();
    rb->AddForceAtPosition(-forward * engineSettings.accelerationCurve.Evaluate(customAccelerationAxis) * 2.0f,
                           transform().TransformPoint(Vector3{com.x, 0, com.z}), engine::ForceMode::Force);
}

void MotoController::RollingResistance(Vector3 forward, float dt) {
    // The tyres resist rolling: a small deceleration against the motion along the heading, never more than stops
    // the frame within the step, so a vehicle left alone on flat ground stays where it is.
    if (isAirborne || !(wheelFrictionSettings.rollingResistance > 0)) return;
    const float along = Vector3::Dot(rb->velocity(), forward);
    const float deceleration = std::min(wheelFrictionSettings.rollingResistance, std::fabs(along) / dt);
    rb->AddForce(forward * (along > 0 ? -deceleration : deceleration) * rb->mass(), engine::ForceMode::Force);
}

void MotoController::SeatRearAxle() {
    // At speed the rear wheel turns up to 2.5 rad in one physics step, and the step turns it about its spin axis
    // tilted by the frame's own turn rate in one go. That tips the axle off its joint a little every step, and the
    // joint's pull-back twists the frame about the vertical until the bike spins out; the error grows with the
    // step. Put the axle back on its arm before the step, keeping the wheel's spin angle (the front wheel gets the
    // same from its re-aim).
    engine::Rigidbody* arm = rPhysicsWheelConfigJoint ? rPhysicsWheelConfigJoint->connectedBody() : nullptr;
    const Quaternion seat = (arm ? arm->transform().rotation() : transform().rotation()) * rearAxleRest_;
    const Quaternion delta = Quaternion::Inverse(seat) * motoGeometry.rPhysicsWheel->transform().rotation();
    const float norm = std::sqrt(delta.x * delta.x + delta.w * delta.w);
    const Quaternion spin = norm > 1e-6f ? Quaternion{delta.x / norm, 0, 0, delta.w / norm} : Quaternion::Identity();
    motoGeometry.rPhysicsWheel->transform().SetRotation(seat * spin);
}

void MotoController::UpdateGears(float speed) {
    // Gear k covers (k-1)·n .. k·n m/s; a change cuts the drive for 0.15 s.
    if (currGear != prevGear) StartRoutine(GearChange(0.15f));
    prevGear = currGear;
    GearAt(speed, engineSettings.numOfGears, currGear, engineSettings.gearRatio);
    if (changeGear) engineSettings.currentGear = currGear;
}

void MotoController::GearAt(float speed, int32_t numOfGears, int32_t& gear, float& ratio) {
    const int n = numOfGears;
    const float q = (speed + n) / n;
    gear = static_cast<int32_t>(m::Clamp(std::floor(q), 0.0f, static_cast<float>(n)));
    ratio = Clamp01(q - gear);
}

void MotoController::ApplyWheelFriction(bool secondary, float dt) {
    if (wheelFrictionSettings.fPhysicMaterial) {
        wheelFrictionSettings.fPhysicMaterial->staticFriction = wheelFrictionSettings.fFriction.x;
        wheelFrictionSettings.fPhysicMaterial->dynamicFriction = wheelFrictionSettings.fFriction.y;
    }
    if (wheelFrictionSettings.rPhysicMaterial) {
        wheelFrictionSettings.rPhysicMaterial->staticFriction = wheelFrictionSettings.rFriction.x;
        wheelFrictionSettings.rPhysicMaterial->dynamicFriction = wheelFrictionSettings.rFriction.y;
    }
    // Sideways grip of wheels near the ground.
    ApplySideGrip(*motoGeometry.fPhysicsWheel, *fWheelRb, wheelFrictionSettings.fFriction, dt);
    ApplySideGrip(*motoGeometry.rPhysicsWheel, *rWheelRb, wheelFrictionSettings.rFriction, dt);
    if (secondary)
        ApplySideGrip(*motoGeometry.secondaryFPhysicsWheel, *secondaryFWheelRb, wheelFrictionSettings.fFriction, dt);
}

void MotoController::ProbeGround(Vector3 right, float dt) {
    // From 1 m above the origin; a miss keeps both flags.
    float d = 0;
    if (!Ray(transform().position() + Vector3{0, 1, 0}, Vector3::down(), std::numeric_limits<float>::infinity(), &d))
        return;
    // The probe starts above the body's origin, which rises with the nose: on a steep wheelie it reads "high" while
    // the rear wheel is on the ground. A wheelie is riding, not flying (pushes work, the air does not level it).
    const bool riding = isOnWheelie;
    isAirborne = d > 1.5f && !riding;
    if (d > airTimeSettings.heightThreshold && airTimeSettings.freestyle && !riding) {
        stuntMode = true;
        // An impulse every step, written for the game's 0.02 s step: scaled by the step, it pitches the same per second.
        rb->AddTorque(right * rawCustomAccelerationAxis * -3.0f * airTimeSettings.airTimeRotationSensitivity *
                          (dt / kDesignStep),
                      engine::ForceMode::Impulse);
    } else {
        stuntMode = false;
    }
}

void MotoController::WheelieTorques(float brakeAxis) {
    // Wheelie lift against raised angular drag.
    if (wheelieInput && customAccelerationAxis > 0) {
        rb->SetAngularDrag(motoConfig.WheelieDrag);
        // Acceleration mode leaves the mass out: full throttle with a multiplier of 5 gives -25
        // rad/s², nose up.
        rb->AddRelativeTorque(Vector3{customAccelerationAxis * motoConfig.WheelieMultiplier * -5.0f, 0, 0},
                              engine::ForceMode::Acceleration);
    } else {
        // Puts the drag back as soon as the input or the throttle ends; otherwise the raised value
        // would stay on the body.
        rb->SetAngularDrag(2);
    }
    // On the rear wheel steering yaws, braking drops the nose.
    if (isOnWheelie) {
        rb->AddRelativeTorque(Vector3{0, customSteerAxis * motoConfig.wheelieAngularMultiplier, 0},
                              engine::ForceMode::Acceleration);
        // Motorcycles pass the raw axis and bicycles the eased one, so the strengths differ: with
        // WheelieBrakeForce 5, a raw -2 gives 50 rad/s² and an eased -1 gives 25.
        if (brakeAxis < 0)
            rb->AddRelativeTorque(Vector3{brakeAxis * -5.0f * motoConfig.WheelieBrakeForce, 0, 0},
                                  engine::ForceMode::Acceleration);
    }
}

void MotoController::WriteOrientation(engine::Rigidbody& body, float dt, std::optional<float> yaw, float extraRoll) {
    const float c = GroundConformity(groundConformity);
    const Quaternion now = transform().rotation();
    const Vector3 e = now.EulerAngles();
    if (!airTimeSettings.freestyle) {
        const Quaternion q = Quaternion::Euler(e.x, yaw.value_or(e.y), turnLeanAmount + c + extraRoll);
        body.SetRotation(q);
        // The roll is dictated here, so no roll rate may survive the write: a kept rate would tip the body
        // inside every physics step and couple into yaw until the bike spins out at speed.
        StopRoll(body, q, 1.0f);
    } else if (stuntMode) {
        // the physics owns the orientation during a stunt
    } else if (isAirborne) {
        body.SetRotation(Quaternion::Lerp(now, Quaternion::Euler(0, e.y, turnLeanAmount + c),
                                          Clamp01(dt * airTimeSettings.groundSnapSensitivity)));
    } else {
        // The share eased per step is written for the game's 0.02 s step; at another step the same share is eased
        // every 0.02 s.
        const float written = Clamp01(kDesignStep * 10 * airTimeSettings.groundSnapSensitivity);
        const float f = 1 - std::pow(1 - written, dt / kDesignStep);
        const Quaternion q = Quaternion::Lerp(now, Quaternion::Euler(e.x, e.y, turnLeanAmount + c), f);
        body.SetRotation(q);
        // The roll rate is eased away with the roll itself (see the freestyle-off case).
        StopRoll(body, q, f);
    }
}

void MotoController::StopRoll(engine::Rigidbody& body, Quaternion rotation, float share) {
    if (isOnWheelie && airTimeSettings.freestyle) {
        StopWheelieLean(body, rotation, share);
        return;
    }
    Vector3 w = Quaternion::Inverse(rotation) * body.angularVelocity();
    const Vector3 stopped = rotation * Vector3{0, 0, w.z * share};
    w.z -= w.z * share;
    body.SetAngularVelocity(rotation * w);
    // With both wheels down the frame rolls about the line where its tyres meet the ground (through the origin,
    // along the heading), so its centre of mass swings sideways with the roll. The sideways velocity goes with the
    // roll rate it came from: kept alone, it threw the frame off its line every step, the tyres slid to catch it
    // and the circle at full lock drew out and slowed the bike, by more the longer the step. On a wheelie the
    // frame's roll axis stands nearly upright (it is a turn, not a roll) and the rear tyre alone holds it.
    if (isOnWheelie) return;
    body.SetVelocity(body.velocity() - Vector3::Cross(stopped, body.worldCenterOfMass() - transform().position()));
}

void MotoController::StopWheelieLean(engine::Rigidbody& body, Quaternion rotation, float share) {
    // Balanced on the rear wheel the frame stands nearly upright, and it falls sideways about the level line of its
    // heading (square to its right axis) through the rear tyre's contact, not about its own forward axis (a rate
    // about that one is a turn). The rider's balance takes that lean rate away from the whole machine at once:
    // frame, fork, swing arm and wheels. Taken from the frame alone, the joints handed it back from the wheels (the
    // rear one, spinning at up to 100 rad/s, is a gyroscope that turns a yaw into a lean and back), and above about
    // 25 m/s the swing grew until the front came down or the rider was thrown, earlier or later with every start.
    const Vector3 level = Vector3::Cross(rotation * Vector3::right(), Vector3::up());
    if (level.SqrMagnitude() < 1e-6f) return;  // lying on its side: nothing to balance
    const Vector3 axis = level.Normalized();
    const Vector3 stopped = axis * (Vector3::Dot(body.angularVelocity(), axis) * share);
    const engine::Transform& rear = motoGeometry.rPhysicsWheel->transform();
    float radius = 0;
    if (auto* tyre = motoGeometry.rPhysicsWheel->GetComponent<engine::SphereCollider>())
        radius = tyre->radius() * rear.lossyScale().x;
    const Vector3 contact = rear.position() - Vector3::up() * radius;
    engine::Rigidbody* parts[] = {&body,
                                  fWheelRb.get(),
                                  rWheelRb.get(),
                                  secondaryFWheelRb.get(),
                                  fPhysicsWheelConfigJoint ? fPhysicsWheelConfigJoint->connectedBody() : nullptr,
                                  rPhysicsWheelConfigJoint ? rPhysicsWheelConfigJoint->connectedBody() : nullptr};
    for (size_t i = 0; i < std::size(parts); ++i) {
        engine::Rigidbody* part = parts[i];
        if (!part || std::find(parts, parts + i, part) != parts + i) continue;  // the frame is a wheel's arm too
        part->SetAngularVelocity(part->angularVelocity() - stopped);
        part->SetVelocity(part->velocity() - Vector3::Cross(stopped, part->worldCenterOfMass() - contact));
    }
}

void MotoController::SharedSteps(float dt) {
    // Verified badge on a remote copy's plate, once.
    if (verified.Value() && !IsOwner() && !alreadyDid && NamePlate) {
        if (auto* v = NamePlate->GetComponent<Verified>()) v->SetVerified();
        alreadyDid = true;
    }

    wheelieAngle = PitchOf(transform().rotation());

    // Front visual wheel spins with the rear wheel's rate.
    if (motoGeometry.fVisualWheel && motoGeometry.fVisualWheel->transform().childCount() > 0) {
        engine::Transform* spin = motoGeometry.fVisualWheel->transform().GetChild(0);
        spin->Rotate(Vector3{deltaAngularVelocity.Value() * m::Rad2Deg * dt, 0, 0}, engine::Space::Self);
    }
}

void MotoController::RemoteSteps(float dt) {
    if (NamePlate && NamePlate->transform().childCount() > 0) {
        engine::Transform* first = NamePlate->transform().GetChild(0);
        if (first->childCount() > 0) {
            if (auto* label = first->GetChild(0)->sceneObject().GetComponent<engine::Text>())
                label->text = ShownText(playerName.Value().str());
        }
    }
    if (motoGeometry.rVisualWheel) {
        motoGeometry.rVisualWheel->transform().Rotate(
            Vector3{-deltaAngularVelocity.Value() * m::Rad2Deg * dt, 0, 0}, engine::Space::Self);
    }
}

void MotoController::MotorcycleStep(float dt) {
    engine::Rigidbody& body = *rb;
    const Quaternion bodyRot = transform().rotation();
    const Vector3 forward = bodyRot * Vector3::forward();
    const Vector3 right = bodyRot * Vector3::right();
    const Vector3 down = bodyRot * Vector3::down();
    const float speed = body.velocity().Magnitude();
    const bool secondary = HasSecondaryFrontWheel() && secondaryFWheelRb && secondaryFPhysicsWheelConfigJoint;

    DetectWheelie(down);
    isAccelerating = rawCustomAccelerationAxis > 0;
    AimFrontWheels(bodyRot, speed, secondary);
    SeatRearAxle();

    // Straight-line throttle moves the centre of mass forward (previous step's gear ratio).
    if (stuntMode) {
        if (auto* box = GetComponent<engine::BoxCollider>()) body.SetCenterOfMass(box->center());
    } else {
        float k = 0;
        if (rawCustomAccelerationAxis > 0 && customSteerAxis == 0) k = 0.5f - (engineSettings.gearRatio - 1) * 0.5f;
        body.SetCenterOfMass(centerOfMassOffset + Vector3{0, 0, k});
    }

    UpdateGears(speed);

    // Drive torque, forward push, reverse push, brake push.
    if (rawCustomAccelerationAxis > 0) {
        const float g = engineSettings.currentGear <= 0 ? 0.0f : 1.0f;
        rWheelRb->AddTorque(right * engineSettings.torque * customAccelerationAxis * g, engine::ForceMode::Force);
    }
    if (rawCustomAccelerationAxis > 0 && !isAirborne)
        body.AddForce(forward * engineSettings.accelerationCurve.Evaluate(engineSettings.gearRatio),
                      engine::ForceMode::Force);
    if (speed < engineSettings.reversingSpeed && rawCustomAccelerationAxis < 0 && !isAirborne)
        body.AddForce(-forward * engineSettings.accelerationCurve.Evaluate(customAccelerationAxis) * 0.5f,
                      engine::ForceMode::Force);
    {
        const float z = (Quaternion::Inverse(bodyRot) * body.velocity()).z;
        if (rawCustomAccelerationAxis < 0 && z >= -5 && !isAirborne) BrakePush(forward);
    }

    RollingResistance(forward, dt);
    pickUpSpeed = std::min(speed * 0.2f, 1.0f);
    SteerHandlebar(speed, dt);
    if (secondary) OrientSecondaryFrontVisual(speed);
    // Lean fades in up to 10 m/s.
    turnLeanAmount = -std::min(speed * 0.1f, 1.0f) * leanCurve.Evaluate(customLeanAxis.Value());
    ApplyWheelFriction(secondary, dt);
    motoGeometry.rVisualWheel->transform().SetRotation(motoGeometry.rPhysicsWheel->transform().rotation());
    LeanRider(dt);
    ProbeGround(right, dt);
    WheelieTorques(rawCustomAccelerationAxis);

    // Integrated heading.
    {
        const Vector3 w = Quaternion::Inverse(transform().rotation()) * body.angularVelocity();
        angleRotation += w.y * m::Rad2Deg * dt;
    }

    // Orientation.
    {
        WriteOrientation(body, dt, angleRotation, 0);
        const Quaternion wheelRot = motoGeometry.rPhysicsWheel->transform().rotation();
        deltaAngularVelocity = (Quaternion::Inverse(wheelRot) * rWheelRb->angularVelocity()).x;
    }
    lastStepRayCasts_ = rayCasts_;
}

void MotoController::SteerHandlebar(float speed, float dt, float steepAfter) {
    // Mirrored on a wheelie, swung aside (to the side last steered) on a steep one.
    if (disableHandles) return;
    if (IsNaN(wheelieAngle)) wheelieAngle = 0;
    float target, rate;
    if (isOnWheelie && wheelieAngle > steepAfter) {
        target = lastLeft ? HandleAngleOnWheelie : -HandleAngleOnWheelie;
        rate = 5;
    } else if (isOnWheelie) {
        target = -customSteerAxis * steerAngle.Evaluate(speed);
        rate = 12;
    } else {
        target = customSteerAxis * steerAngle.Evaluate(speed);
        rate = 20;
    }
    // All three cases ease the same stored angle, so a change of case swings the bar instead of
    // snapping it. Per 0.02 s step 40 % of the gap closes normally, 24 % when mirrored and 10 %
    // when steep.
    angle = Ease(angle, target, rate, dt);
    if (motoGeometry.handles)
        motoGeometry.handles->transform().SetLocalRotation(Quaternion::AngleAxis(angle, RotationAxis));
}

void MotoController::LeanRider(float dt, bool clampEasing) {
    // Rider forward lean.
    if (dsMPIKH) {
        // Sorted, because the clamp needs its lower bound first whichever offset is larger. With
        // offsets of -30 and 0, a wheelie at 40° gives 20 - 30 = -10.
        const float lo = std::min(rotationOffsetOffWheelie, rotationOffsetOnWhelie);
        const float hi = std::max(rotationOffsetOffWheelie, rotationOffsetOnWhelie);
        const float base = isOnWheelie ? lo : rotationOffsetOffWheelie;
        const float x = (IsNaN(wheelieAngle) ? 0 : wheelieAngle * 0.5f) + base;
        dsMPIKH->leanFowardAngle = Ease(dsMPIKH->leanFowardAngle.Value(), m::Clamp(x, lo, hi), 20, dt, clampEasing);
    }
        if (isOnWheelie) {
        // Centred steering keeps the last side, so the rider and a steeply raised bar do not
        // change sides between inputs.
        if (customSteerAxis < 0) lastLeft = true;
        else if (customSteerAxis > 0) lastLeft = false;
    }
    // Rider sideways lean and wheelie flag.
    if (dsMPIKH) {
        float target, rate;
        if (isOnWheelie) {
            // Half the wheelie angle up to the limit: 40° with a limit of 15 gives 15.
            const float mm = m::Clamp(IsNaN(wheelieAngle) ? 0 : wheelieAngle * 0.5f, 0.0f, maxLeansideAngleOnWheelie);
            target = lastLeft ? mm : -mm;
            rate = 2.5f;
        } else {
            target = -turnLeanAmount;
            rate = 10;
        }
        dsMPIKH->leanSidewaysAngle = Ease(dsMPIKH->leanSidewaysAngle.Value(), target, rate, dt, clampEasing);
        dsMPIKH->isOnWheelie = isOnWheelie;
    }
}

void MotoController::ApplySideGrip(engine::SceneObject& wheel, engine::Rigidbody& wheelRb, engine::Vector2 friction,
                                   float dt) {
    float d = 0;
    if (!Ray(wheel.transform().position(), Vector3::down(), std::numeric_limits<float>::infinity(), &d) || d >= 0.5f)
        return;
    const Quaternion frame = wheel.transform().rotation();
    Vector3 local = Quaternion::Inverse(frame) * wheelRb.velocity();
    // The share of the slide trimmed per step is written for the game's 0.02 s step. The joint hands the frame's
    // sideways motion back to the wheel inside every step, so the trim works like a damper on the frame: its share
    // scales with the step (half the share at half the step), which keeps the grip per second the same.
    const float trimmed = 1 - Clamp01(1.0f / (friction.x + friction.y));
    local.x *= 1 - trimmed * std::min(1.0f, dt / kDesignStep);
    wheelRb.SetVelocity(frame * local);
}

void MotoController::OrientSecondaryFrontVisual(float speed) {
    // The second front wheel drawn where its physics wheel is, steered with the bar and tilted by the steering.
    engine::Transform& visual = motoGeometry.secondaryFVisualWheel->transform();
    visual.SetPosition(motoGeometry.secondaryFPhysicsWheel->transform().position());
    const float tilt = -customSteerAxis * axisAngle;
    // xQuat and zQuat scale the tilt for pitch and roll: steering 0.5 with an axisAngle of 20
    // gives -10° before scaling.
    const Quaternion steer = Quaternion::Euler(xQuat * tilt, customSteerAxis * steerAngle.Evaluate(speed), zQuat * tilt);
    visual.SetRotation(transform().rotation() * steer);
    // The child takes the physics wheel's full rotation, rolling included. This has to follow the
    // parent's SetRotation, which would turn the child along with it.
    if (visual.childCount() > 0)
        visual.GetChild(0)->SetRotation(motoGeometry.secondaryFPhysicsWheel->transform().rotation());
}

void MotoController::ScaleSolverIterations() {
    // The solver iterations of the vehicle's bodies are a count per physics step, written for the game's 0.02 s
    // step. The joints between frame, fork, swing arm and wheels are never solved to the end, so how far the tyres
    // carry the frame round a turn follows the solver's work per simulated second: at twice the steps each doing
    // the full count, the full-lock circle came out a fifth tighter. Each step therefore gets its share of the
    // count written for 0.02 s (the template's figures at the game's own step are unchanged).
    const float dt = world().time().fixedDeltaTime;
    if (!(dt > 0)) return;
    for (engine::Rigidbody* body : GetComponentsInChildren<engine::Rigidbody>(true)) {
        const int written = body->solverIterations();
        body->SetSolverIterations(std::max(1, int(std::lround(written * dt / kDesignStep))));
    }
}

// Suspends during the wait while physics steps go on, with changeGear keeping UpdateGears from
// restoring the gear. The drive returns with the first UpdateGears after the wait.
engine::Routine MotoController::GearChange(float time) {
    changeGear = false;
    engineSettings.currentGear = 0;
    co_await engine::WaitSeconds(time);
    changeGear = true;
}

// With the toggle on, the present roll is stored and returned; with it off, the last stored roll
// is returned.
float MotoController::GroundConformity(bool toggle) {
    if (toggle) {
        groundZ = transform().rotation().EulerAngles().z;
        return groundZ;
    }
    return groundZ;
}

void MotoController::OnStart() {
    world().time().targetFrameRate = 1000;
    rc = GetComponentInChildren<RagdollController>();
    angleRotation = m::Repeat(transform().rotation().EulerAngles().y, 360.0f);
    console = world().FindObjectOfType<Console>();
    message.OnValueChanged([this](const engine::FixedText512& p, const engine::FixedText512& c) { AddToConsole(p, c); });
    if (IsOwner()) {
        if (auto* cam = world().FindObjectOfType<MotoCamera>()) cam->target = &sceneObject();
    }

    rb = GetComponent<engine::Rigidbody>();
    if (rb) rb->SetMaxAngularVelocity(std::numeric_limits<float>::infinity());
    // A remote copy's body is placed every frame by the pose replication, which already interpolates; drawing it
    // interpolated once more between physics steps would make it stutter at the beat of frames and steps.
    if (rb && !IsOwner()) rb->SetInterpolation(engine::RigidbodyInterpolation::None);
    auto bodyOf = [](const engine::Ref<engine::SceneObject>& o) -> engine::Rigidbody* {
        engine::Rigidbody* r = o ? o->GetComponent<engine::Rigidbody>() : nullptr;
        if (r) r->SetMaxAngularVelocity(std::numeric_limits<float>::infinity());
        return r;
    };
    auto jointOf = [](const engine::Ref<engine::SceneObject>& o) -> engine::ConfigurableJoint* {
        return o ? o->GetComponent<engine::ConfigurableJoint>() : nullptr;
    };
    ScaleSolverIterations();
    fWheelRb = bodyOf(motoGeometry.fPhysicsWheel);
    if (HasSecondaryFrontWheel()) secondaryFWheelRb = bodyOf(motoGeometry.secondaryFPhysicsWheel);
    rWheelRb = bodyOf(motoGeometry.rPhysicsWheel);
    fPhysicsWheelConfigJoint = jointOf(motoGeometry.fPhysicsWheel);
    if (HasSecondaryFrontWheel()) secondaryFPhysicsWheelConfigJoint = jointOf(motoGeometry.secondaryFPhysicsWheel);
    rPhysicsWheelConfigJoint = jointOf(motoGeometry.rPhysicsWheel);
    if (rPhysicsWheelConfigJoint && motoGeometry.rPhysicsWheel) {
        engine::Rigidbody* arm = rPhysicsWheelConfigJoint->connectedBody();
        rearAxleRest_ = Quaternion::Inverse(arm ? arm->transform().rotation() : transform().rotation()) *
                        motoGeometry.rPhysicsWheel->transform().rotation();
    }
    if (!rb || !fWheelRb || !rWheelRb || !fPhysicsWheelConfigJoint || !rPhysicsWheelConfigJoint ||
        !motoGeometry.handles || !motoGeometry.fVisualWheel || !motoGeometry.rVisualWheel)
        world().log().Error("MotoController: vehicle '" + sceneObject().name +
                            "' lacks a body, a wheel, a wheel joint or the handlebar; it will not be simulated");

    // The wheels must not collide with the frame they are jointed to.
    if (auto* box = GetComponent<engine::BoxCollider>()) {
        for (auto* wheel : {motoGeometry.rPhysicsWheel.get(), motoGeometry.fPhysicsWheel.get()})
            if (wheel)
                if (auto* sphere = wheel->GetComponent<engine::SphereCollider>())
                    engine::Physics::IgnoreCollision(*sphere, *box, true);
    }

    // Player-list entry.
    if (auto* manager = PlayerPanelManager::Instance->get(); manager && manager->PlayerPanelPrefab) {
        engine::Transform* parent = manager->ScrollContent ? &manager->ScrollContent->transform() : nullptr;
        if (engine::SceneObject* entry = world().Instantiate(manager->PlayerPanelPrefab, parent)) {
            playerPanel = entry->GetComponent<PlayerPanel>();
            if (playerPanel) {
                playerPanel->clientID = OwnerClientId();
                auto id = engine::services::ServicesClient::For(world()).PlayerId();
                if (id.ok()) playerPanel->playerID = id.value();
                else world().log().Info("MotoController: no signed-in player id: " + id.error);
            }
        }
    }

    playerName.OnValueChanged([this](const engine::FixedText32& p, const engine::FixedText32& c) { OnPlayerNameChanged(p, c); });
    if (IsOwner()) {
        playerName = engine::FixedText32(world().prefs().GetString(PrefsKeys::playername, PrefsKeys::playernameDefault));
        verified = *Verified::IsVerified;
    }
    if (!IsOwner() && NamePlatePrefab) {
        NamePlate = world().Instantiate(NamePlatePrefab, transform().position(), transform().rotation());
        if (NamePlate) NamePlate->transform().SetParent(&transform(), true);
    }
    if (IsOwner()) *Owner = engine::Ref<MotoController>(this);
    OnPlayerNameChanged(playerName.Value(), playerName.Value());

    dsMPIKH = GetComponentInChildren<MotoProceduralIKHandler>();
    if (motoGeometry.rPhysicsWheel) ic = motoGeometry.rPhysicsWheel->GetComponent<IsColliding>();
}

void MotoController::AddToConsole(const engine::FixedText512&, const engine::FixedText512& current) {
    // Texts shorter than two characters, the empty one included, are not shown.
    if (current.size() < 2) return;
    if (console) console->MessageAppend(playerName.Value().str() + ": " + current.str());
}

// Reads the current name and ignores its arguments, so OnStart can call it directly.
void MotoController::OnPlayerNameChanged(const engine::FixedText32&, const engine::FixedText32&) {
    if (!playerPanel) return;
    playerPanel->name = playerName.Value().str();
    playerPanel->SetName();
}

void MotoController::OnDestroy() {
    if (NamePlate) world().Destroy(*NamePlate);
    // The entry hangs in the player list, not under the vehicle, so it would outlive the vehicle
    // if it were not destroyed here.
    if (playerPanel) world().Destroy(playerPanel->sceneObject());
}

ENGINE_COMPONENT(MotoController);

void MotoController::Fields(engine::FieldList<MotoController>& f) {
    using M = MotoController;
    // Lists tuning values and scene links; the bodies, joints and pose handler that OnStart looks
    // up are left out.
    f("isBike", &M::isBike)("engineSettings", &M::engineSettings)("motoGeometry", &M::motoGeometry)(
        "wheelFrictionSettings", &M::wheelFrictionSettings)("motoConfig", &M::motoConfig)("bikeConfig", &M::bikeConfig)(
        "steerAngle", &M::steerAngle)("steerControls", &M::steerControls)("RotationAxis", &M::RotationAxis)(
        "leanCurve", &M::leanCurve)("axisAngle", &M::axisAngle)("xQuat", &M::xQuat)("zQuat", &M::zQuat)(
        "centerOfMassOffset", &M::centerOfMassOffset)("groundConformity", &M::groundConformity)(
        "airTimeSettings", &M::airTimeSettings)("NamePlatePrefab", &M::NamePlatePrefab)(
        "rotateHandleAfter", &M::rotateHandleAfter)("rotationOffsetOnWhelie", &M::rotationOffsetOnWhelie)(
        "rotationOffsetOffWheelie", &M::rotationOffsetOffWheelie)(
        "maxLeansideAngleOnWheelie", &M::maxLeansideAngleOnWheelie)("HandleAngleOnWheelie", &M::HandleAngleOnWheelie);
}
