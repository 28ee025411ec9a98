/*
 * Registers the component and binds its fields to their names; no behaviour is defined here.
 */
#include "game/Física/Scripts/BetterJoint.h"

#include "engine/physics/Rigidbody.h"

ENGINE_COMPONENT(BetterJoint);

void BetterJoint::Fields(engine::FieldList<BetterJoint>& f) {
    f("ConnectedRigidbody", &BetterJoint::ConnectedRigidbody);
    f("whereToApplyForce", &BetterJoint::whereToApplyForce);
    f("isJoint", &BetterJoint::isJoint);
}
