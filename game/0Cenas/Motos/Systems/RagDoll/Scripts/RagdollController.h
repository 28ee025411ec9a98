#pragma once
#include <vector>

#include "engine/anim/Animator.h"
#include "engine/anim/Rig.h"
#include "engine/core/Math.h"
#include "engine/core/Ref.h"
#include "engine/net/NetworkedComponent.h"
#include "engine/net/RagdollValues.h"
#include "engine/net/Replicated.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"

class MotoController;
class MotoProceduralIKHandler;

// Turns the rider into a physics ragdoll when the vehicle takes a hard hit or spins too fast, and back into the
// animated rider on respawn. Only the owner detects the hit and writes `ragdollActive`; every peer reacts to its
// change the same way, so all players see the rider fall with the same starting velocity.
class RagdollController : public engine::NetworkedComponent {
public:
    engine::Ref<MotoController> mt;                          ///< the vehicle; first controller among the parents
    engine::Ref<MotoProceduralIKHandler> mik;                ///< procedural rider pose; off while ragdolled
    std::vector<engine::Ref<engine::Component>> componentsToDisable;  ///< this object's other components (not read)
    std::vector<engine::Ref<engine::Component>> disableExceptions;    ///< left out of componentsToDisable
    std::vector<engine::Ref<engine::Collider>> colliderExceptions;    ///< colliders ragdolling never switches
    float impactThreshold = 10;                              ///< largest velocity change per step that is no hit, m/s
    float angularThreshold = 500;                            ///< largest spin rate that is no hit, deg/s
    std::vector<engine::Ref<engine::Collider>> ragdollColliders;      ///< every collider under RagdollRoot
    std::vector<engine::Ref<engine::Rigidbody>> ragdollRbs;           ///< every body under RagdollRoot
    engine::Ref<engine::Transform> RagdollRoot;              ///< root bone of the rider's skeleton
    engine::Ref<engine::Rig> rig;                            ///< held
    engine::Vector3 initialLocalPos{0, 0, 0};                ///< this object's local position under the vehicle
    engine::Quaternion initialLocalRot = engine::Quaternion::Identity();  ///< its local rotation there
    engine::Ref<engine::Animator> animator;                  ///< the rider's animator, on this object
    engine::Replicated<engine::RagdollValues> ragdollActive{this, "ragdollActive", engine::RagdollValues{}};
    engine::Vector3 lastVelocity{0, 0, 0};                   ///< vehicle velocity at the previous owner step, m/s

    /// True while the rider is a ragdoll.
    bool IsRagdollActive() const { return ragdollActive.Value().IsActive; }
    /// Owner only: publishes the flag together with the velocity of the last step.
    void SetIsRagdollActive(bool active);

    /// Ragdolls the rider; every body starts with `force` (m/s).
    void ActivateRagdoll(engine::Vector3 force);
    /// Puts the rider back on the vehicle in its riding pose.
    void DeactivateRagdoll();
    void OnChangeRagdollActive(const engine::RagdollValues& last, const engine::RagdollValues& curr);
    /// Appends the bodies and colliders at and below root, depth-first in child order.
    void GetRagdollComponents(engine::Transform* root);

    const char* TypeName() const override { return "RagdollController"; }
    void OnStart() override;
    void OnPhysicsStep() override;
    void OnFrame() override;
    void OnDestroy() override;

    static void Fields(engine::FieldList<RagdollController>& f);

private:
    void ShowRespawnButton(bool show);
    void SetVehicleCenterOfMass(bool ragdolled);
    int callbackId_ = 0;
    bool hadVehicle_ = false;
};
