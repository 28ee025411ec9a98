#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/ConfigurableJoint.h"
#include "engine/render/MeshRenderer.h"

class MotoController;

// Root of a crash figure: a copy of the rider built from jointed rigid bodies. At start it finds the crashed
// vehicle, wears the rider's materials, stands where the rider sat, launches every body with the vehicle's last
// velocity and gives each joint a MotoRagdollJointConfig that springs it towards the same-named bone of the
// animated skeleton inside the figure.
class MotoRagdollJointImitation : public engine::Component {
public:
    std::string limbTag = "RagdollLimb";                     ///< tag of the animated bones joints may follow
    engine::Ref<engine::SceneObject> CharacterCopyPosition;  ///< the crashed vehicle's rider (pose source)
    engine::Ref<engine::SceneObject> CharacterCopyAnimations;  ///< the animated skeleton inside the figure
    engine::Ref<MotoController> motoController;              ///< the crashed vehicle
    engine::Ref<engine::Transform> animRoot;                 ///< "mixamorig:Hips" of the animated skeleton
    int32_t bodyPartMass = 6;                                ///< mass of every jointed bone, kg
    float jointAngularDamping = 2;                           ///< damper of every joint's rotation drive
    float Stiffness = 60;                                    ///< spring of every joint's rotation drive
    float launchVelocityMultiplier = 1;                      ///< factor on the launch velocity
    std::vector<engine::Ref<engine::Transform>> allAnimTrans;        ///< tagged animated bones, depth-first
    std::vector<engine::Ref<engine::ConfigurableJoint>> confJoints;  ///< the figure's joints, depth-first
    uint64_t OwnerClientId = 0;                              ///< owning client of the crashed vehicle
    engine::Ref<engine::SkinnedMeshRenderer> skin;           ///< the rider's mesh, whose materials are worn

    /// Copies the rider's pose onto the figure, then the figure's onto the animated skeleton (once per figure).
    void CopyInitialPositions();

    void OnStart() override;

    static void Fields(engine::FieldList<MotoRagdollJointImitation>& f);

private:
    void WearRiderMaterials();
    bool copied_ = false;
};
