#pragma once
#include <string>

#include "engine/anim/Animator.h"
#include "engine/anim/Rig.h"
#include "engine/anim/TwoBoneIKConstraint.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/net/NetworkedComponent.h"
#include "engine/net/Replicated.h"

class MotoController;
class MotoStatus;

// The rider's animation driver: publishes the vehicle's speed, holds the rider's IK objects for the pose and the
// tricks, and puts the left foot down on the ground when the bike has nearly stopped.
class MotoAnimController : public engine::NetworkedComponent {
public:
    engine::Ref<MotoController> motoController;       ///< the controller on the parent object; set at start
    engine::Ref<engine::Animator> anim;               ///< the animator on this object; set at start
    std::string clipInfoCurrent, clipInfoLast;        ///< not read
    engine::Replicated<float> speed{this, "speed", 0.0f};  ///< the vehicle's speed, m/s; written by the owner
    bool isAirborne = false;                          ///< not read
    engine::Ref<engine::SceneObject> hipIK;           ///< hip constraint object (multi-parent)
    engine::Ref<engine::SceneObject> chestIK;         ///< chest constraint object (two-bone IK)
    engine::Ref<engine::SceneObject> leftFootIK;      ///< left foot on the peg (two-bone IK)
    engine::Ref<engine::SceneObject> leftFootIdleIK;  ///< left foot down on the ground (two-bone IK)
    engine::Ref<engine::SceneObject> headIK;          ///< head constraint object (multi-aim)
    engine::Ref<engine::TwoBoneIKConstraint> leftFoot;      ///< the constraint on leftFootIK; set at start
    engine::Ref<engine::TwoBoneIKConstraint> leftFootIdle;  ///< the constraint on leftFootIdleIK; set at start
    engine::Ref<MotoStatus> motoStatus;               ///< on the parent object; set at start (absent until crashes exist)
    engine::Ref<engine::Rig> rig;                     ///< the rig on the parent of hipIK; set at start
    engine::Ref<engine::SceneObject> onOffBike, characterGeometry, externalCharacter, pivocamera;  ///< not read here
    engine::Vector3 pivoOffset{0, 0, 0};              ///< not read here
    bool disable = false;                             ///< true while a trick holds the feet; the foot blend pauses
    float waitTime = 0;                               ///< count-down kept in [0, 1.5] s

    const char* TypeName() const override { return "MotoAnimController"; }
    void OnStart() override;
    void OnFrame() override;

    static void Fields(engine::FieldList<MotoAnimController>& f);
};
