/*
 * Turns a freshly created figure into a tumbling body that resembles the rider it replaces.
 * OnStart finds the vehicle by client id, takes over place, materials and launch velocity, then
 * adds a MotoRagdollJointConfig to each joint and pairs it with an animated bone by name.
 * OwnerClientId and skin are inputs to OnStart and must be set before it runs. The configs later
 * call CopyInitialPositions after animation; the first call poses both skeletons and starts the
 * animator, and the rest return at once.
 */
#include "game/Física/Scripts/MotoRagdollJointImitation.h"

#include <unordered_map>

#include "engine/anim/Animator.h"
#include "engine/core/World.h"
#include "engine/net/NetworkedObject.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"
#include "game/Física/Scripts/MotoAnimController.h"
#include "game/Física/Scripts/MotoController.h"
#include "game/Física/Scripts/MotoRagdollJointConfig.h"
#include "game/Física/Scripts/MotoStatus.h"

using namespace engine;

namespace {
// Lists a parent before its children, with the starting transform itself first.
void DepthFirst(Transform& t, std::vector<Transform*>& out) {
    out.push_back(&t);
    for (Transform* c : t.children()) DepthFirst(*c, out);
}
std::vector<Transform*> Subtree(Transform& root) {
    std::vector<Transform*> out;
    DepthFirst(root, out);
    return out;
}
}  // namespace

void MotoRagdollJointImitation::Fields(FieldList<MotoRagdollJointImitation>& f) {
    f("limbTag", &MotoRagdollJointImitation::limbTag);
    f("CharacterCopyAnimations", &MotoRagdollJointImitation::CharacterCopyAnimations);
    f("bodyPartMass", &MotoRagdollJointImitation::bodyPartMass);
    f("jointAngularDamping", &MotoRagdollJointImitation::jointAngularDamping);
    f("Stiffness", &MotoRagdollJointImitation::Stiffness);
    f("launchVelocityMultiplier", &MotoRagdollJointImitation::launchVelocityMultiplier);
}

void MotoRagdollJointImitation::OnStart() {
    // A figure spawned through the network belongs to the crashed vehicle's owner on every peer.
    if (auto* net = GetComponent<NetworkedObject>(); net && net->IsSpawned()) OwnerClientId = net->OwnerClientId();
    // Drops any earlier vehicle so that a failed search leaves null. If several vehicles match the
    // id, the last one found is kept.
    motoController.reset();
    for (MotoController* m : world().FindObjectsOfType<MotoController>(true))
        if (m->OwnerClientId() == OwnerClientId) motoController = m;
    // Start goes on without a vehicle: the figure stays where it was created, gets zero launch
    // velocity and ignores no colliders.
    if (!motoController) world().log().Error("Crash figure '" + name() + "': no vehicle of client " + std::to_string(OwnerClientId));

    if (skin) {
        if (auto* own = sceneObject().GetComponentInChildren<SkinnedMeshRenderer>(true)) own->materials = skin->materials;
    }
    if (motoController) {
        auto* rider = motoController->sceneObject().GetComponentInChildren<MotoAnimController>(true);
        CharacterCopyPosition = rider ? &rider->sceneObject() : nullptr;
    }
    if (CharacterCopyPosition) {
        // Where the rider sat: at the vehicle's own height the bodies would start inside the vehicle.
        const Transform& from = CharacterCopyPosition->transform();
        transform().SetPositionAndRotation(from.position(), from.rotation());
        WearRiderMaterials();
    }

    allAnimTrans.clear();
    confJoints.clear();
    // Without this bone allAnimTrans stays empty, each config is left without a target, and
    // MotoRagdollJointConfig then sets its drive to zero, so the figure falls limp.
    animRoot = CharacterCopyAnimations ? CharacterCopyAnimations->transform().Find("mixamorig:Hips") : nullptr;
    if (animRoot)
        for (Transform* t : Subtree(*animRoot))
            if (t->sceneObject().tag == limbTag) allAnimTrans.emplace_back(t);

    MotoStatus* status = motoController ? motoController->GetComponent<MotoStatus>() : nullptr;
    // Uses the replicated velocity from before the crash, because the vehicle's present speed may
    // already be spent by the impact. A multiplier of 1.5 turns 20 m/s into 30; a vehicle without
    // MotoStatus gives zero.
    const Vector3 launch = (status ? status->NVlastVelocity.Value() : Vector3::zero()) * launchVelocityMultiplier;
    for (Transform* t : Subtree(transform())) {
        auto* rb = t->sceneObject().GetComponent<Rigidbody>();
        auto* joint = t->sceneObject().GetComponent<ConfigurableJoint>();
        if (joint) {
            confJoints.emplace_back(joint);
            // Projection pulls a joint back together once its error exceeds the distance and angle
            // set below, so hard hits do not leave limbs stretched apart.
            joint->SetProjectionMode(JointProjectionMode::PositionAndRotation);
            joint->SetProjectionDistance(5);
            joint->SetProjectionAngle(5);
            joint->SetEnablePreprocessing(false);
            if (rb) {
                rb->SetSolverIterations(4);
                rb->SetMass(float(bodyPartMass));
                // Lifts the engine's limit on spin, so that fast tumbling is not cut off.
                rb->SetMaxAngularVelocity(math::Infinity);
            }
        }
        // Every body of the figure leaves with the vehicle, the unjointed pelvis included.
        if (rb) rb->SetVelocity(launch);
    }

    // The figure leaves the vehicle it sat on instead of being pushed out of it.
    if (motoController) {
        // Collisions are ignored per pair of colliders, so each one of the figure is combined with
        // each one of the vehicle: 12 and 5 make 60 calls.
        std::vector<Collider*> vehicle = motoController->sceneObject().GetComponentsInChildren<Collider>(true);
        for (Collider* mine : sceneObject().GetComponentsInChildren<Collider>(true))
            for (Collider* theirs : vehicle) Physics::IgnoreCollision(*mine, *theirs, true);
    }

    for (auto& joint : confJoints) {
        // MotoRagdollJointConfig::OnStart builds its drive from torqueForce, angularDamping and
        // target, so the loop below has to fill them before that start runs.
        auto* config = joint->sceneObject().AddComponent<MotoRagdollJointConfig>();
        // Applies to the body at the other end of the joint. A joint fixed to the world has none,
        // and a last bone in a chain, to which nothing is connected, keeps its mode.
        if (Rigidbody* connected = joint->connectedBody())
            connected->SetCollisionDetectionMode(CollisionDetectionMode::Continuous);
        for (auto& anim : allAnimTrans) {
            // Names must match exactly. With duplicates the last tagged bone wins; with no match
            // the config keeps a null target.
            if (anim && anim->sceneObject().name == joint->sceneObject().name) {
                config->torqueForce = Stiffness;
                config->angularDamping = jointAngularDamping;
                config->target = anim;
            }
        }
    }
}

// Skinned renderers are left out on both sides because OnStart handles them through skin. Where
// rider bones share a name, emplace keeps the first; a figure bone without a counterpart keeps its
// own materials.
void MotoRagdollJointImitation::WearRiderMaterials() {
    // A rider drawn bone by bone: each bone of the figure wears the materials of the rider's same-named bone.
    std::unordered_map<std::string, MeshRenderer*> rider;
    for (Transform* t : Subtree(CharacterCopyPosition->transform()))
        if (auto* r = t->sceneObject().GetComponent<MeshRenderer>(); r && !dynamic_cast<SkinnedMeshRenderer*>(r))
            rider.emplace(t->sceneObject().name, r);
    for (Transform* t : Subtree(transform())) {
        auto* mine = t->sceneObject().GetComponent<MeshRenderer>();
        if (!mine || dynamic_cast<SkinnedMeshRenderer*>(mine)) continue;
        if (auto it = rider.find(t->sceneObject().name); it != rider.end()) mine->materials = it->second->materials;
    }
}

void MotoRagdollJointImitation::CopyInitialPositions() {
    // Every joint's config makes this call, so the flag keeps later calls from posing a figure
    // that is already moving.
    if (copied_) return;
    copied_ = true;
    std::vector<Transform*> figure = Subtree(transform());
    if (CharacterCopyPosition) {
        std::unordered_multimap<std::string, Transform*> rider;
        for (Transform* t : Subtree(CharacterCopyPosition->transform())) rider.emplace(t->sceneObject().name, t);
        for (Transform* t : figure) {
            SceneObject& o = t->sceneObject();
            // The hips carry no joint but set the direction of the whole body, so they are let
            // through by name.
            if (!o.GetComponent<ConfigurableJoint>() && o.name != "mixamorig:Hips") continue;
            auto [b, e] = rider.equal_range(o.name);
            for (auto it = b; it != e; ++it) t->SetLocalRotation(it->second->localRotation());
        }
    }
    // Must follow the rider pass: it hands the pose just received on to the animated skeleton, so
    // joints and animation start from the same shape. Without a rider the figure's own pose is
    // handed on.
    if (CharacterCopyAnimations) {
        std::unordered_multimap<std::string, Transform*> anim;
        for (Transform* t : Subtree(CharacterCopyAnimations->transform())) anim.emplace(t->sceneObject().name, t);
        for (Transform* t : figure) {
            SceneObject& o = t->sceneObject();
            if (!o.GetComponent<ConfigurableJoint>()) continue;
            auto [b, e] = anim.equal_range(o.name);
            for (auto it = b; it != e; ++it) it->second->SetLocalRotation(t->localRotation());
        }
        // The animated skeleton held its rest pose until now, so that every joint measured its start rotation
        // against it; from here on it plays, and the joints spring after it.
        if (auto* animator = CharacterCopyAnimations->GetComponent<Animator>(); animator && !animator->enabled())
            animator->SetEnabled(true);
    }
}

ENGINE_COMPONENT(MotoRagdollJointImitation);
