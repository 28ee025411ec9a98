#include "MotoAnimController.h"

#include <algorithm>

#include "MotoController.h"
#if __has_include("MotoStatus.h")
#include "MotoStatus.h"
#define RL_HAS_MOTO_STATUS 1
#endif
#include "engine/core/World.h"

void MotoAnimController::Fields(engine::FieldList<MotoAnimController>& f) {
    f("clipInfoCurrent", &MotoAnimController::clipInfoCurrent);
    f("clipInfoLast", &MotoAnimController::clipInfoLast);
    f("isAirborne", &MotoAnimController::isAirborne);
    f("hipIK", &MotoAnimController::hipIK);
    f("chestIK", &MotoAnimController::chestIK);
    f("leftFootIK", &MotoAnimController::leftFootIK);
    f("leftFootIdleIK", &MotoAnimController::leftFootIdleIK);
    f("headIK", &MotoAnimController::headIK);
    f("onOffBike", &MotoAnimController::onOffBike);
    f("characterGeometry", &MotoAnimController::characterGeometry);
    f("externalCharacter", &MotoAnimController::externalCharacter);
    f("pivocamera", &MotoAnimController::pivocamera);
    f("pivoOffset", &MotoAnimController::pivoOffset);
    f("disable", &MotoAnimController::disable);
    f("waitTime", &MotoAnimController::waitTime);
}

void MotoAnimController::OnStart() {
    if (engine::Transform* parent = transform().parent()) {
        motoController = parent->sceneObject().GetComponent<MotoController>();
#ifdef RL_HAS_MOTO_STATUS
        motoStatus = parent->sceneObject().GetComponent<MotoStatus>();
#endif
    }
    // The rig is reached through the hip object, whose parent carries it; if either is missing,
    // `rig` is not set.
    if (engine::SceneObject* hip = hipIK.get())
        if (engine::Transform* rigObject = hip->transform().parent())
            rig = rigObject->sceneObject().GetComponent<engine::Rig>();
    anim = GetComponent<engine::Animator>();
    if (engine::SceneObject* o = leftFootIK.get()) leftFoot = o->GetComponent<engine::TwoBoneIKConstraint>();
    if (engine::SceneObject* o = leftFootIdleIK.get()) leftFootIdle = o->GetComponent<engine::TwoBoneIKConstraint>();
    // Starts with the ground pose switched off, so the first frames do not pull the foot down.
    if (engine::TwoBoneIKConstraint* idle = leftFootIdle.get()) idle->weight = 0;
}

void MotoAnimController::OnFrame() {
    float dt = world().time().deltaTime;
    waitTime -= dt;
    if (waitTime > 1.5f) waitTime = 1.5f;
    if (waitTime < 0) waitTime = 0;

    MotoController* moto = motoController.get();
    if (IsOwner() && moto && moto->rb) speed = moto->rb->velocity().Magnitude();
    if (disable) return;
    engine::TwoBoneIKConstraint* peg = leftFoot.get();
    engine::TwoBoneIKConstraint* ground = leftFootIdle.get();
    if (!moto || !peg || !ground) return;

    // The blend eases by (target - w) x dt x 10, the share held to at most the whole gap: unheld, a frame longer
    // than 0.1 s carried the weight past its target, and at 0.2 s or more (5 fps on a slow phone) the weights swung
    // between two values every frame, the left foot jumping 0.4 m back and forth, or grew without end.
    const float share = std::min(1.0f, dt * 10);
    if (moto->isAccelerating.Value()) {
        peg->weight += (1 - peg->weight) * share;
        ground->weight += (0 - ground->weight) * share;
    } else if (speed.Value() < 1) {
        peg->weight += (0 - peg->weight) * share;
        ground->weight += (1 - ground->weight) * share;
    }
}

ENGINE_COMPONENT(MotoAnimController);
