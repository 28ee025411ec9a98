/*
 * Plays one trick on the rider, driven by the vehicle's wheelie angle. Setup finds the vehicle and
 * its rider components through the parent object and records the rest pose of each IK target. Each
 * frame Advance turns the angle into progress, calls StartAnimation or StopAnimation when progress
 * leaves or returns to zero, and then updates weights and ground contact. OnAfterAnimation turns
 * the handlebar, and OnDisable puts everything back if the trick is switched off midway.
 */
#include "game/0Cenas/Motos/Systems/Manobras/Scripts/Trick.h"

#include <algorithm>

#include "engine/core/World.h"
#include "engine/physics/Physics.h"
#include "game/0Cenas/Motos/Systems/Manobras/Scripts/HandController.h"
#include "game/Física/Scripts/MotoAnimController.h"
#include "game/Física/Scripts/MotoController.h"
#include "game/Física/Scripts/MotoProceduralIKHandler.h"

using namespace engine;

void Trick::Fields(FieldList<Trick>& f) {
    f("mode", &Trick::mode);
    f("limbs", &Trick::limbs);
    f("start", &Trick::start);
    f("end", &Trick::end);
    f("willDisableHandles", &Trick::willDisableHandles);
    f("handleRotationWhenDisabled", &Trick::handleRotationWhenDisabled);
}

void Trick::Setup() {
    Transform* parent = transform().parent();
    if (!parent) return;
    mt = parent->sceneObject().GetComponent<MotoController>();
    mAnim = parent->sceneObject().GetComponentInChildren<MotoAnimController>(true);
    mIK = parent->sceneObject().GetComponentInChildren<MotoProceduralIKHandler>(true);
    // The rest pose must be read while the targets still sit under their own parents, since
    // StopAnimation restores exactly these values.
    for (Limb& l : limbs) {
        if (!l.limbToMove) continue;
        Transform& t = l.limbToMove->transform();
        l.firstParent = t.parent();
        l.firstPosition = t.localPosition();
        l.firstRotation = t.localEulerAngles();
    }
}

void Trick::OnStart() { Setup(); }

void Trick::OnFrame() {
    if (!mt) return;
    Advance(mt->wheelieAngle, world().time().deltaTime);
}

void Trick::Advance(float a, float dt) {
    if (mode == 0) {
        // With start 20 and end 40, an angle of 30 gives 0.5; angles outside that range clamp to 0
        // or 1.
        progress = std::min(std::max((a - start) / (end - start), 0.0f), 1.0f);
    } else if (a >= start) {
        // A full ramp takes a third of a second, and at 0.02 s per frame each step adds 0.06.
        progress = std::min(progress + dt * 3, 1.0f);
    } else {
        progress = std::max(progress - dt * 3, 0.0f);
    }
    const bool playing = progress > 0;
    // Only the change is acted on, so the targets are reparented once per trick and not every
    // frame.
    if (playing != last) {
        if (playing)
            StartAnimation();
        else
            StopAnimation();
    }
    last = playing;

    // At rest the constraints hold the riding pose fully; while playing they blend in with the trick.
    const float weight = playing ? progress : 1.0f;
    for (Limb& l : limbs) {
        if (l.tIk) l.tIk->weight = weight;
        if (l.mIk) l.mIk->weight = weight;
        if (l.willTouchGround && onTrick && l.limbToMove && l.moveTo) {
            // The ray starts 0.5 above moveTo and is 0.56 long, so it finds ground down to 0.06
            // below it. The target then rests 0.05 above the hit, or at moveTo itself when nothing
            // is hit.
            const Vector3 from = l.moveTo->transform().position() + Vector3::up() * 0.5f;
            RaycastHit hit;
            if (Physics::Raycast(from, Vector3::down(), hit, 0.56f, Physics::DefaultRaycastLayers))
                l.limbToMove->transform().SetPosition(hit.point + Vector3::up() * 0.05f);
            else
                l.limbToMove->transform().SetPosition(l.moveTo->transform().position());
        }
    }
}

void Trick::StartAnimation() {
    // Tries the lookup again if no rider animation was found at start; this has to come before the
    // targets are moved.
    if (!mAnim) Setup();
    onTrick = true;
    if (mAnim) mAnim->disable = true;
    if (mIK) {
        mIK->isEnabled = false;
        if (mIK->headRange) mIK->headRange->weight = 1;
    }
    PauseFollowers(true);
    for (Limb& l : limbs) {
        if (!l.limbToMove) continue;
        Transform& t = l.limbToMove->transform();
        if (l.parent) t.SetParent(l.parent.get(), true);
        if (l.moveTo) t.SetPositionAndRotation(l.moveTo->transform().position(), l.moveTo->transform().rotation());
        if (l.hand) l.hand->isHandOpen = true;
    }
}

void Trick::StopAnimation() {
    onTrick = false;
    if (mAnim) mAnim->disable = false;
    if (mIK) mIK->isEnabled = true;
    for (Limb& l : limbs) {
        if (l.limbToMove) {
            Transform& t = l.limbToMove->transform();
            // The parent comes first, because the recorded position and rotation are local to it.
            t.SetParent(l.firstParent.get(), true);
            t.SetLocalPositionAndRotation(l.firstPosition, Quaternion::Euler(l.firstRotation));
        }
        // OnDisable reaches this without a further Advance, so the full riding weights are
        // restored here as well.
        if (l.tIk) l.tIk->weight = 1;
        if (l.mIk) l.mIk->weight = 1;
        if (l.hand) l.hand->isHandOpen = false;
    }
    PauseFollowers(false);
    if (mt) mt->disableHandles = false;
}

void Trick::PauseFollowers(bool pause) {
    if (!pause) {
        for (auto& c : paused_)
            if (c) c->SetEnabled(true);
        paused_.clear();
        return;
    }
    if (!mAnim) return;
    for (auto* c : mAnim->sceneObject().GetComponentsInChildren<MultiParentConstraint>(true)) {
        // A constraint that is already off is not recorded, so resuming cannot switch on something
        // the trick did not pause.
        if (!c->enabled()) continue;
        for (const Limb& l : limbs) {
            // The limb's own mIk keeps running because Advance drives its weight; the break below
            // keeps a constraint from being stored twice.
            if (l.limbToMove && c->constrainedObject.get() == l.limbToMove.get() && l.mIk.get() != c) {
                c->SetEnabled(false);
                paused_.emplace_back(c);
                break;
            }
        }
    }
}

void Trick::OnAfterAnimation() {
    if (!mt) return;
    if (willDisableHandles && onTrick) {
        mt->disableHandles = true;
        // Applied over the animated pose: a handleRotationWhenDisabled of 30 at progress 0.5 turns
        // the bar 15 degrees.
        if (SceneObject* handles = mt->motoGeometry.handles.get())
            handles->transform().SetLocalRotation(Quaternion::AngleAxis(progress * handleRotationWhenDisabled, mt->RotationAxis));
    } else {
        mt->disableHandles = false;
    }
}

void Trick::OnDisable() {
    // Without a completed Setup there is no recorded rest pose to put the targets back to.
    if (!mAnim) return;
    StopAnimation();
    // Starting again from zero with last cleared makes the next activation go through
    // StartAnimation.
    progress = 0;
    last = false;
}

ENGINE_COMPONENT(Trick);
