#pragma once
#include "engine/anim/MultiParentConstraint.h"
#include "engine/anim/TwoBoneIKConstraint.h"
#include "engine/core/Math.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"

class HandController;

// One body part a trick moves: an IK target, where it goes, and what follows it.
struct Limb {
    engine::Ref<engine::SceneObject> limbToMove;          ///< the IK target moved by the trick
    engine::Ref<engine::SceneObject> moveTo;              ///< where it goes during the trick
    engine::Ref<engine::Transform> parent;                ///< its parent during the trick
    engine::Ref<engine::Transform> firstParent;           ///< its parent at rest (recorded at start)
    engine::Vector3 firstPosition{0, 0, 0};               ///< its local position at rest
    engine::Vector3 firstRotation{0, 0, 0};               ///< its local Euler angles at rest, deg
    engine::Ref<HandController> hand;                     ///< a hand to open during the trick
    engine::Ref<engine::TwoBoneIKConstraint> tIk;         ///< weight follows the trick
    engine::Ref<engine::MultiParentConstraint> mIk;       ///< weight follows the trick
    bool willTouchGround = false;                         ///< snap the target to the ground under moveTo

    static void Fields(engine::FieldList<Limb>& f);
};
