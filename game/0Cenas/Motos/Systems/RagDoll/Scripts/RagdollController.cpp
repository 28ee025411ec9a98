/*
 * Switches the rider between the animated pose and a physics ragdoll. The owner's physics step
 * tests the vehicle's velocity change and spin and writes ragdollActive, whose change callback
 * runs ActivateRagdoll or DeactivateRagdoll on each peer. OnStart has to collect the bodies, the
 * colliders and the riding pose first, because both switches work from them. lastVelocity ties the
 * parts together: it is the baseline of the hit test and the velocity the falling bodies start
 * with.
 */
#include "game/0Cenas/Motos/Systems/RagDoll/Scripts/RagdollController.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/physics/Physics.h"
#include "game/0Cenas/Motos/Systems/RagDoll/Scripts/CanvasSwitch.h"
#include "game/Física/Scripts/MotoController.h"
#include "game/Física/Scripts/MotoProceduralIKHandler.h"
#include "game/Física/Scripts/MotoStatus.h"

using namespace engine;

void RagdollController::Fields(FieldList<RagdollController>& f) {
    f("mik", &RagdollController::mik);
    f("disableExceptions", &RagdollController::disableExceptions);
    f("colliderExceptions", &RagdollController::colliderExceptions);
    f("impactThreshold", &RagdollController::impactThreshold);
    f("angularThreshold", &RagdollController::angularThreshold);
    f("RagdollRoot", &RagdollController::RagdollRoot);
    f("rig", &RagdollController::rig);
}

// Sends the velocity in the same value as the flag, so a peer that sees the switch also has the
// launch speed for ActivateRagdoll.
void RagdollController::SetIsRagdollActive(bool active) {
    RagdollValues v;
    v.IsActive = active;
    v.LastVelocity = lastVelocity;
    ragdollActive = v;
}

void RagdollController::OnStart() {
    mt = sceneObject().GetComponentInParent<MotoController>(true);
    hadVehicle_ = bool(mt);
    animator = GetComponent<Animator>();
    // Recorded while the rider still sits on the vehicle; DeactivateRagdoll writes this pose back.
    initialLocalPos = transform().localPosition();
    initialLocalRot = transform().localRotation();
    if (mt && mt->rb) lastVelocity = mt->rb->velocity();
    if (!mt) world().log().Error("RagdollController on '" + name() + "' has no vehicle controller above it");
    if (!RagdollRoot) world().log().Error("RagdollController on '" + name() + "' has no RagdollRoot");

    componentsToDisable.clear();
    for (auto& c : sceneObject().components()) {
        Component* comp = c.get();
        if (comp == this) continue;
        const bool excepted = std::any_of(disableExceptions.begin(), disableExceptions.end(),
                                          [comp](const Ref<Component>& e) { return e.get() == comp; });
        if (!excepted) componentsToDisable.emplace_back(comp);
    }

    ragdollColliders.clear();
    ragdollRbs.clear();
    GetRagdollComponents(RagdollRoot.get());
    // Exceptions are dropped before the ignore pairs below are made, so an excepted collider gets
    // no such pair with the vehicle either.
    for (const Ref<Collider>& e : colliderExceptions) {
        if (!e) continue;
        std::erase_if(ragdollColliders, [&e](const Ref<Collider>& c) { return c.get() == e.get(); });
    }

    // The ragdoll falls off the vehicle instead of being thrown out of the vehicle's own colliders.
    if (mt) {
        for (Collider* theirs : mt->sceneObject().GetComponentsInChildren<Collider>(true)) {
            // The rider's skeleton is itself below the vehicle at this point. Without this test
            // and the next one, which covers the root bone, the limbs would be set to ignore one
            // another.
            if (RagdollRoot && theirs->transform().IsChildOf(*RagdollRoot)) continue;
            if (&theirs->transform() == RagdollRoot.get()) continue;
            for (auto& mine : ragdollColliders)
                if (mine) Physics::IgnoreCollision(*mine, *theirs, true);
        }
    }

    callbackId_ = ragdollActive.OnValueChanged(
        [this](const RagdollValues& last, const RagdollValues& curr) { OnChangeRagdollActive(last, curr); });
    // Must follow the collection above: it switches the gathered colliders off and makes the
    // gathered bodies kinematic.
    DeactivateRagdoll();
}

void RagdollController::OnDestroy() {
    // The id is 0 until OnStart has subscribed, so a component destroyed before its start removes
    // nothing.
    if (callbackId_) ragdollActive.RemoveOnValueChanged(callbackId_);
    callbackId_ = 0;
}

// A null root ends the recursion, so a missing RagdollRoot simply leaves both lists empty.
void RagdollController::GetRagdollComponents(Transform* root) {
    if (!root) return;
    SceneObject& o = root->sceneObject();
    if (auto* rb = o.GetComponent<Rigidbody>()) ragdollRbs.emplace_back(rb);
    if (auto* c = o.GetComponent<Collider>()) ragdollColliders.emplace_back(c);
    for (Transform* child : root->children()) GetRagdollComponents(child);
}

void RagdollController::OnPhysicsStep() {
    if (!IsOwner() || IsRagdollActive() || !mt || !mt->rb) return;
    // A rider already thrown off by the vehicle's crash status is not on the vehicle to be hit.
    if (auto* status = mt->GetComponent<MotoStatus>(); status && status->dislodged.Value()) {
        // The baseline keeps following the vehicle while the rider is off, so getting back on does
        // not compare against the speed from before the crash.
        lastVelocity = mt->rb->velocity();
        return;
    }
    // With the default threshold of 10, dropping from 14 to 3 m/s in one step is a change of 11
    // and ragdolls the rider, while 14 to 4 is exactly 10 and does not.
    const Vector3 v = mt->rb->velocity();
    // Strict comparisons: a change exactly at the threshold is survivable.
    if ((v - lastVelocity).Magnitude() > impactThreshold) SetIsRagdollActive(true);
    // The factor turns rad/s into deg/s; the default limit of 500 deg/s is about 8.73 rad/s.
    if (mt->rb->angularVelocity().Magnitude() * 57.29578f > angularThreshold) SetIsRagdollActive(true);
    // Updated last, so a hit detected above publishes the velocity from before the impact rather
    // than the one left after it.
    lastVelocity = v;
}

// hadVehicle_ separates a vehicle that has been destroyed from one that was never found, and the
// parent test limits the removal to a detached rider.
void RagdollController::OnFrame() {
    // A rider lying detached outlives its vehicle otherwise.
    if (hadVehicle_ && !mt && transform().parent() == nullptr) world().Destroy(sceneObject());
}

void RagdollController::OnChangeRagdollActive(const RagdollValues&, const RagdollValues& curr) {
    if (curr.IsActive)
        ActivateRagdoll(curr.LastVelocity);
    else
        DeactivateRagdoll();
}

void RagdollController::ActivateRagdoll(Vector3 force) {
    if (animator) animator->SetEnabled(false);
    if (mik) mik->SetEnabled(false);
    // The hand and foot constraints would otherwise keep dragging the fallen limbs to the handlebar and pegs.
    if (rig) rig->SetEnabled(false);
    // Detached so that the vehicle's motion no longer carries the rider; OnFrame relies on this
    // null parent to spot a rider left behind.
    transform().SetParent(nullptr, true);
    for (auto& c : ragdollColliders)
        if (c) c->SetEnabled(true);
    for (auto& rb : ragdollRbs) {
        if (!rb) continue;
        rb->SetIsKinematic(false);
        rb->SetVelocity(force);
    }
    SetVehicleCenterOfMass(true);
    // Disabling the controller also stops PedalsLogic from turning the crank on a remote copy.
    if (mt) mt->SetEnabled(false);
    ShowRespawnButton(true);
}

void RagdollController::DeactivateRagdoll() {
    if (animator) animator->SetEnabled(true);
    if (rig) rig->SetEnabled(true);
    // Reparenting has to precede the local pose written below, since that pose is relative to the
    // vehicle.
    if (mt) transform().SetParent(&mt->transform(), true);
    if (mik) mik->SetEnabled(true);
    for (auto& c : ragdollColliders)
        if (c) c->SetEnabled(false);
    for (auto& rb : ragdollRbs) {
        if (!rb) continue;
        // The reverse of ActivateRagdoll's order: speeds are zeroed while the body is still
        // dynamic, and only then is it made kinematic.
        rb->SetVelocity(Vector3::zero());
        rb->SetAngularVelocity(Vector3::zero());
        rb->SetIsKinematic(true);
    }
    transform().SetLocalPositionAndRotation(initialLocalPos, initialLocalRot);
    // The simulation can have moved the root bone away from this object, so it is put back at its
    // parent's origin.
    if (RagdollRoot) RagdollRoot->SetLocalPositionAndRotation(Vector3::zero(), Quaternion::Identity());
    if (mt) mt->SetEnabled(true);
    SetVehicleCenterOfMass(false);
    // Restarts the hit test from the current speed. Against a stale baseline of zero, a vehicle
    // moving at 15 m/s would show a change of 15, above the default 10, and throw the rider again.
    if (mt && mt->rb) lastVelocity = mt->rb->velocity();
    ShowRespawnButton(false);
}

// While riding, the controller's configured offset applies; with the rider off, the centre of the
// vehicle's box collider replaces it. Peers other than the owner leave the body untouched.
void RagdollController::SetVehicleCenterOfMass(bool ragdolled) {
    if (!IsOwner() || !mt || !mt->rb) return;
    if (!ragdolled) {
        mt->rb->SetCenterOfMass(mt->centerOfMassOffset);
        return;
    }
    if (auto* box = mt->GetComponent<BoxCollider>())
        mt->rb->SetCenterOfMass(box->center());
    else
        world().log().Error("RagdollController: the vehicle '" + mt->name() + "' has no box collider");
}

void RagdollController::ShowRespawnButton(bool show) {
    // Only the local rider's crash concerns this screen's button; a remote rider must not show or hide it.
    if (!IsOwner()) return;
    // Refuses to hide the button while the rider is still thrown off, because Respawn handles that
    // state through the same button.
    if (auto* status = mt ? mt->GetComponent<MotoStatus>() : nullptr; !show && status && status->dislodged.Value()) return;
    CanvasSwitch* cs = CanvasSwitch::Find(world());
    if (cs && cs->respawnBtn) cs->respawnBtn->SetActive(show);
}

ENGINE_COMPONENT(RagdollController);
