/*
 * Poses the rider by moving constraint targets and the rider's own transform once per physics
 * step. OnStart resolves the targets and constraints through MotoAnimController and stores their
 * start poses; the step relies on those references and skips the ones that are null. Each step
 * places the head target, stops there if isEnabled is false, then sets the constraint weights,
 * swings the chest target, tilts the rider and eases the seat. A bicycle adds a sway built from
 * the crank angle, the speed and the lean axis, and hands part of it back to the vehicle through
 * MotoLeanOffset.
 */
#include "MotoProceduralIKHandler.h"

#include <algorithm>
#include <cmath>

#include "MotoAnimController.h"
#include "MotoController.h"
#include "game/Física/Bicicleta/Scripts/PedalsLogic.h"
#include "engine/core/World.h"

using engine::Quaternion;
using engine::Vector3;

void NoiseProperties::Fields(engine::FieldList<NoiseProperties>& f) {
    f("useNoise", &NoiseProperties::useNoise);
    f("noiseRange", &NoiseProperties::noiseRange);
    f("speedScale", &NoiseProperties::speedScale);
}

void MotoProceduralIKHandler::Fields(engine::FieldList<MotoProceduralIKHandler>& f) {
    f("Head", &MotoProceduralIKHandler::Head);
    f("chestIKRange", &MotoProceduralIKHandler::chestIKRange);
    f("hipIKRange", &MotoProceduralIKHandler::hipIKRange);
    f("headIKRange", &MotoProceduralIKHandler::headIKRange);
    f("noiseProperties", &MotoProceduralIKHandler::noiseProperties);
    f("isEnabled", &MotoProceduralIKHandler::isEnabled);
    f("MaxMin", &MotoProceduralIKHandler::MaxMin);
    f("liftingAmount", &MotoProceduralIKHandler::liftingAmount);
    f("StartJiggling", &MotoProceduralIKHandler::StartJiggling);
    f("EndJiggling", &MotoProceduralIKHandler::EndJiggling);
}

namespace {

// Null at any stage (no object, no constraint, no target) gives null, so OnStart can pass
// unchecked lookups.
engine::SceneObject* TwoBoneTarget(engine::SceneObject* constraintObject) {
    if (!constraintObject) return nullptr;
    auto* c = constraintObject->GetComponent<engine::TwoBoneIKConstraint>();
    return c ? c->target.get() : nullptr;
}

// Takes the object of the first source and ignores further ones; an empty source list gives null.
template <class C> engine::SceneObject* FirstSource(engine::SceneObject* constraintObject) {
    if (!constraintObject) return nullptr;
    auto* c = constraintObject->GetComponent<C>();
    return c && !c->sourceObjects.empty() ? c->sourceObjects.front().object.get() : nullptr;
}

}  // namespace

void MotoProceduralIKHandler::OnStart() {
    if (engine::Transform* parent = transform().parent())
        motoController = parent->sceneObject().GetComponent<MotoController>();
    motoAnimController = GetComponent<MotoAnimController>();
    MotoAnimController* mac = motoAnimController.get();
    if (!mac) {
        // Leaving here keeps every target and constraint null. The physics step still runs if the
        // vehicle was found, but then it just tilts and eases the rider's own transform.
        world().log().Error("MotoProceduralIKHandler on '" + sceneObject().name + "' has no MotoAnimController");
        return;
    }

    hipIKTarget = FirstSource<engine::MultiParentConstraint>(mac->hipIK.get());
    chestIKTarget = TwoBoneTarget(mac->chestIK.get());
    headIKTarget = FirstSource<engine::MultiAimConstraint>(mac->headIK.get());
    leftFootIKTarget = TwoBoneTarget(mac->leftFootIK.get());
    // The right limbs are looked up by path below this object, so renaming "Rig 1" or these
    // children leaves their targets null without a log message.
    engine::Transform* rightFoot = transform().Find("Rig 1/RightFootIK");
    engine::Transform* rightHand = transform().Find("Rig 1/RightHandIK");
    rightFootIKTarget = TwoBoneTarget(rightFoot ? &rightFoot->sceneObject() : nullptr);
    rightHandIKTarget = TwoBoneTarget(rightHand ? &rightHand->sceneObject() : nullptr);

    if (engine::SceneObject* o = mac->chestIK.get()) chestRange = o->GetComponent<engine::TwoBoneIKConstraint>();
    if (engine::SceneObject* o = mac->hipIK.get()) hipRange = o->GetComponent<engine::MultiParentConstraint>();
    if (engine::SceneObject* o = mac->headIK.get()) headRange = o->GetComponent<engine::MultiAimConstraint>();

    // A missing target yields a zero position, and in localRot an identity rotation, so the stored
    // start poses stay defined.
    auto localPos = [](const engine::Ref<engine::SceneObject>& o) {
        return o ? o->transform().localPosition() : Vector3::zero();
    };
    auto localRot = [](const engine::Ref<engine::SceneObject>& o) {
        return o ? o->transform().localRotation() : Quaternion::Identity();
    };
    hipOffset = localPos(hipIKTarget);
    chestOffset = localPos(chestIKTarget);
    headOffset = localPos(headIKTarget);
    leftFootInitialPos = localPos(leftFootIKTarget);
    rightFootInitialPos = localPos(rightFootIKTarget);
    rightHandInitialPos = localPos(rightHandIKTarget);
    leftFootInitialRot = localRot(leftFootIKTarget);
    rightFootInitialRot = localRot(rightFootIKTarget);
    rightHandInitialRot = localRot(rightHandIKTarget);
    if (chestIKTarget) initialChestRotationX = chestIKTarget->transform().eulerAngles().x;
    if (hipIKTarget) initialHipRotationX = hipIKTarget->transform().eulerAngles().x;

    if (engine::SceneObject* cam = world().FindWithTag("MainCamera")) camera = cam;
    if (MotoController* moto = motoController.get()) {
        pl = moto->bikeConfig.pedals;
        rb = moto->rb;
    }
    initialHipLocalPos = localPos(hipIKTarget);
}

void MotoProceduralIKHandler::OnPhysicsStep() {
    MotoController* moto = motoController.get();
    if (!moto) return;
    float dt = world().time().fixedDeltaTime;
    if (moto->isBike) BicycleAnimation(dt);
    else MotorcycleAnimation(dt);
}

// Uses the vehicle's yaw alone, so its pitch and roll do not tip the gaze: with angleRotation 90
// the offset (0, 0, 10) becomes (10, 0, 0). Both animations call this before testing isEnabled.
void MotoProceduralIKHandler::PlaceHeadTarget() {
    engine::SceneObject* head = headIKTarget.get();
    MotoController* moto = motoController.get();
    if (!head || !moto) return;
    // The rider looks at a point 10 m ahead along the vehicle's heading.
    head->transform().SetPosition(moto->transform().position() +
                                  Quaternion::Euler(0, moto->angleRotation, 0) * Vector3{0, 0, 10});
}

void MotoProceduralIKHandler::AdvanceNoise(float dt) {
    if (!noiseProperties.useNoise || !IsOwner()) return;
    // Follows the current noise target by a fraction of the gap: a tenth per step at dt 0.02.
    animatedNoise = engine::math::Lerp(animatedNoise, perlinNoise, dt * 5);
    snapTime += dt;
    if (snapTime > randomTime) {
        // Guards the division for speedScale 0 and caps the lower bound at 1.1 s. A speedScale of
        // 2 gives holds between 0.5 and 1.1 s; 0.5 would ask for 2 s, so the hold is a fixed 1.1
        // s.
        float shortest = noiseProperties.speedScale != 0 ? 1.0f / noiseProperties.speedScale : 1.1f;
        randomTime = world().random().Range(std::min(shortest, 1.1f), 1.1f);
        ++returnToOrg;
        // Odd counts aim back at zero, so rest and displaced holds alternate. On even counts half
        // the range is subtracted to centre the sample: range 4 and sample 0.75 give 3 - 2 = 1.
        if (returnToOrg % 2 != 0) perlinNoise = 0;
        else
            perlinNoise = noiseProperties.noiseRange * engine::math::PerlinNoise(world().time().time * 10, 0) -
                          noiseProperties.noiseRange * 0.5f;
        snapTime = 0;
    }
}

void MotoProceduralIKHandler::EaseSeat(float dt) {
    // Not clamped: the rider eases towards the wheelie or the normal seat along its local Z.
    float K = isOnWheelie.Value() ? MaxMin.x : MaxMin.y;
    // X and Y are kept. With K 0.2, z 0 and dt 0.02 the seat moves by -0.02, a tenth of the gap; a
    // step longer than 0.2 s would overshoot the goal.
    Vector3 p = transform().localPosition();
    transform().SetLocalPosition({p.x, p.y, p.z + (-K - p.z) * dt * 5});
}

void MotoProceduralIKHandler::MotorcycleAnimation(float dt) {
    PlaceHeadTarget();
    if (!isEnabled) return;
    // Written again every step, so a weight lowered elsewhere does not last while isEnabled is
    // true.
    if (auto* c = chestRange.get()) c->weight = 1;
    if (auto* c = hipRange.get()) c->weight = 1;
    if (auto* c = headRange.get()) c->weight = 1;
    AdvanceNoise(dt);

    float forward = leanFowardAngle.Value();
    float sideways = leanSidewaysAngle.Value();
    if (engine::SceneObject* chest = chestIKTarget.get()) {
        // The chest target keeps its distance from its parent's origin and swings on that sphere.
        float r = chest->transform().localPosition().Magnitude();
        // The radius is read back from the position written in the previous step. That holds
        // because a rotation keeps the length; a target that starts at the origin stays there.
        chest->transform().SetLocalPosition(Quaternion::Euler(forward, 0, sideways) * Vector3::up() * r);
        chest->transform().SetLocalRotation(Quaternion::Euler(0, 0, sideways) * Quaternion::Euler(forward, 0, 0));
    }
    // The rider's root takes a third of the sideways lean and the chest the whole: 30 deg of lean
    // rolls the root by 10. The sideways turn is applied first here, while the chest rotation
    // applies the forward turn first.
    transform().SetLocalRotation(Quaternion::Euler(forward, 0, 0) * Quaternion::Euler(0, 0, sideways / 3));
    EaseSeat(dt);
}

void MotoProceduralIKHandler::BicycleAnimation(float dt) {
    PlaceHeadTarget();
    MotoController* moto = motoController.get();
    if (!isEnabled || !moto) return;
    if (auto* c = chestRange.get()) c->weight = 1;
    if (auto* c = hipRange.get()) c->weight = 1;
    if (auto* c = headRange.get()) c->weight = 1;

    const bool pedalling = moto->isAccelerating.Value() && !isOnWheelie.Value();
    // Pedal phase: -1..1 over half a crank turn while pedalling, drifting to 0 otherwise.
    const float crank = pl ? pl->rotationAmount : 0.0f;
    // A crank at 0 deg gives -1, at 90 gives 0 and at 180 gives 1. At dt 0.02 the phase closes a
    // fifth of the gap per step, which softens the jump when pedalling starts or stops.
    t = engine::math::Lerp(t, pedalling ? (crank / 180 - 0.5f) * 2 : 0.0f, dt * 10);
    // Sway: none up to StartJiggling, full from EndJiggling, gone at full lean.
    const float speed = motoAnimController ? motoAnimController->speed.Value() : 0.0f;
    // A span of zero or less turns the ramp into a switch at StartJiggling and avoids dividing by
    // zero. With 20 and 30, a speed of 25 gives 5 / 10 = 0.5.
    const float span = EndJiggling - StartJiggling;
    const float over = std::max(speed - StartJiggling, 0.0f);
    float j = span > 0 ? std::min(over / span, 1.0f) : (over > 0 ? 1.0f : 0.0f);
    // The factor is 1 at axis 0 and 0 at axis 1 or -1. An axis of 0.5 halves the sway, so 0.5 from
    // the ramp becomes 0.25.
    j *= std::fabs(std::fabs(moto->customLeanAxis.Value()) - 1);

    const float forward = leanFowardAngle.Value();
    const float sideways = leanSidewaysAngle.Value();
    if (engine::SceneObject* chest = chestIKTarget.get()) {
        float r = chest->transform().localPosition().Magnitude();
        // The pedal swing of the position, up to 3.5 deg, is not scaled by j and so shows at low
        // speed too; the rotation below adds up to 7.5 deg scaled by j.
        chest->transform().SetLocalPosition(Quaternion::Euler(forward, 0, sideways + t * 0.5f * 7) * Vector3::up() * r);
        chest->transform().SetLocalRotation(Quaternion::Euler(0, 0, sideways + j * t * 0.5f * 15) *
                                            Quaternion::Euler(forward, 0, 0));
    }
    transform().SetLocalRotation(Quaternion::Euler(forward, 0, 0) * Quaternion::Euler(0, 0, sideways / 3));
    IOW = engine::math::Lerp(IOW, pedalling ? 1.0f : 0.0f, dt * 7);
    if (engine::SceneObject* hip = hipIKTarget.get()) {
        // The negative sign rolls the hip against the chest's sway.
        hip->transform().SetLocalRotation(Quaternion::Euler(0, 0, j * t * -12));
        // With j 1, liftingAmount 0.2 and IOW 1 the hip rises 0.2 at mid-stroke (t 0) and 0.1 at
        // either end (t 1 or -1). Once pedalling stops, IOW and t both fade, and the lift with
        // them.
        const float lift = j * liftingAmount * IOW - j * liftingAmount * 0.5f * std::fabs(t);
        // Starts from the stored initial position each time, so the offsets do not add up from
        // step to step.
        hip->transform().SetLocalPosition(Quaternion::Inverse(Quaternion::Euler(0, 0, j * t * 8)) * initialHipLocalPos +
                                          Vector3{0, lift, 0});
    }
    moto->MotoLeanOffset = j * t * 10;
    EaseSeat(dt);
}

ENGINE_COMPONENT(MotoProceduralIKHandler);
