#pragma once
#include "engine/core/Component.h"
#include "engine/core/FieldList.h"
#include "engine/core/Ref.h"

class RagdollController;

// Stops the local player's vehicle from spinning whenever this object starts a contact, unless the rider is a
// ragdoll.
class FixCenterOfMass : public engine::Component {
public:
    engine::Ref<RagdollController> rc;  ///< set at start: the ragdoll under the local player's vehicle

    void OnStart() override;
    void OnContactBegin(const engine::Contact& contact) override;
};
