#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/core/WorldLocal.h"

class MotoController;
class RagdollController;

// Switches the local player's view between the follow cameras (this object's direct children) and the rider's
// first-person camera. Modes 0..N-1 are the follow cameras, N is first person. No change while the local rider
// is a ragdoll.
class CameraController : public engine::Component {
public:
    engine::Ref<engine::SceneObject> MainCameraObj;        ///< main camera, active in every mode but first person
    std::vector<engine::Ref<engine::SceneObject>> cameras; ///< the follow cameras, collected at start
    engine::Ref<engine::SceneObject> fpCamera;             ///< the local rider's first-person camera
    engine::Ref<RagdollController> rc;                     ///< the local rider's ragdoll
    /// True while the first-person camera is selected (one per World).
    static inline engine::WorldLocal<bool> isFisrtPerson{false};
    int32_t CamSelected = 0;                               ///< selected mode, 0..N
    bool lastDisloged = false;                             ///< not read

    /// The camera-switch button: next mode (…, N-1, first person, 0, …).
    void ChangeCamera();
    /// Picks a mode, clamped to [0, N].
    void SelectCamera(int index);
    /// Applies CamSelected.
    void CameraUpdate();

    void OnStart() override;
    void OnFrame() override;

    static void Fields(engine::FieldList<CameraController>& f) {
        f("MainCameraObj", &CameraController::MainCameraObj);
        f("CamSelected", &CameraController::CamSelected);
    }

private:
    /// Refuses while the local vehicle is unknown or its rider is a ragdoll.
    bool Locked() const;
    engine::Ref<MotoController> setupFor_;   // the local vehicle the cameras were set up for
    bool fpFound_ = false;                   // that vehicle had a first-person camera
};
