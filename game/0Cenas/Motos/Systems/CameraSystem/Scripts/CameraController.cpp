/*
 * Switches between the rig's child cameras and the first-person camera of the local vehicle.
 * OnStart collects the children as choices 0 to n - 1, and choice n stands for first person.
 * OnFrame waits for a vehicle, aims the virtual cameras at it and applies the choice through
 * CameraUpdate. ChangeCamera and SelectCamera go the same way, unless Locked holds them back.
 */
#include "game/0Cenas/Motos/Systems/CameraSystem/Scripts/CameraController.h"

#include "engine/core/World.h"
#include "engine/render/VirtualCamera.h"
#include "game/0Cenas/Motos/Systems/CameraSystem/Scripts/CameraHolder.h"
#include "game/0Cenas/Motos/Systems/RagDoll/Scripts/RagdollController.h"
#include "game/Física/Scripts/MotoController.h"

using namespace engine;

namespace {
/// The point every follow camera follows and looks at: the vehicle's "PivoCamera" object when it has one.
Transform* CameraPivot(MotoController& vehicle) {
    // Depth-first search with its own stack. Children are pushed in reverse so the first child is
    // visited first, and the first match in hierarchy order wins; without one the vehicle's own
    // transform serves.
    std::vector<Transform*> open{&vehicle.transform()};
    while (!open.empty()) {
        Transform* at = open.back();
        open.pop_back();
        if (at->sceneObject().name == "PivoCamera") return at;
        for (auto it = at->children().rbegin(); it != at->children().rend(); ++it) open.push_back(*it);
    }
    return &vehicle.transform();
}
}  // namespace

void CameraController::OnStart() {
    // A rig placed from its own template finds the scene's main camera by tag.
    if (!MainCameraObj) MainCameraObj = world().FindWithTag("MainCamera");
    // The follow cameras that are virtual cameras place the main camera through its brain.
    if (MainCameraObj && !MainCameraObj->GetComponent<CameraBrain>()) MainCameraObj->AddComponent<CameraBrain>();
    // All children start switched off; CameraUpdate turns the chosen one on once there is a
    // vehicle.
    cameras.clear();
    for (Transform* child : transform().children()) {
        cameras.emplace_back(&child->sceneObject());
        child->sceneObject().SetActive(false);
    }
}

void CameraController::OnFrame() {
    MotoController* owner = MotoController::Owner.get(world()).get();
    if (!owner) return;
    // Once per local vehicle, and again when its first-person camera went away.
    const bool newVehicle = setupFor_.get() != owner;
    // fpFound_ tells a camera that went away from one that never existed; without it a vehicle
    // lacking a first-person camera would be set up again every frame.
    if (!newVehicle && (fpCamera || !fpFound_)) return;
    setupFor_ = owner;

    auto* holder = owner->GetComponentInChildren<CameraHolder>(true);
    fpCamera = holder ? holder->camera : Ref<SceneObject>();
    fpFound_ = bool(fpCamera);
    Transform* pivot = CameraPivot(*owner);
    for (auto& cam : cameras) {
        if (!cam) continue;
        for (auto* v : cam->GetComponentsInChildren<VirtualCameraBase>(true)) {
            v->Follow = pivot;
            v->LookAt = pivot;
        }
    }
    CameraUpdate();
    rc = owner->GetComponentInChildren<RagdollController>(true);
}

void CameraController::CameraUpdate() {
    const int n = int(cameras.size());
    // n itself is valid: with three cameras, 3 means first person and a stored 7 becomes 3.
    if (CamSelected < 0 || CamSelected > n) CamSelected = std::clamp(CamSelected, 0, n);
    for (auto& cam : cameras)
        if (cam) cam->SetActive(false);
    if (CamSelected == n) {
        if (MainCameraObj) MainCameraObj->SetActive(false);
        if (fpCamera) fpCamera->SetActive(true);
        isFisrtPerson.get(world()) = true;
    } else {
        if (MainCameraObj) MainCameraObj->SetActive(true);
        if (fpCamera) fpCamera->SetActive(false);
        // CamSelected is below n in this branch, so the index is in range even when the rig has no
        // cameras.
        if (cameras[size_t(CamSelected)]) cameras[size_t(CamSelected)]->SetActive(true);
        isFisrtPerson.get(world()) = false;
    }
}

// No vehicle counts as locked, a vehicle without a ragdoll does not. Until OnFrame has filled rc,
// the ragdoll is looked up on the spot.
bool CameraController::Locked() const {
    MotoController* owner = MotoController::Owner.get(world()).get();
    if (!owner) return true;
    RagdollController* ragdoll = rc ? rc.get() : owner->GetComponentInChildren<RagdollController>(true);
    return ragdoll && ragdoll->IsRagdollActive();
}

void CameraController::ChangeCamera() {
    if (Locked()) return;
    // Steps through first person before wrapping: three cameras give 0, 1, 2, 3, 0.
    ++CamSelected;
    if (CamSelected > int(cameras.size())) CamSelected = 0;
    CameraUpdate();
}

void CameraController::SelectCamera(int index) {
    if (Locked()) return;
    CamSelected = std::clamp(index, 0, int(cameras.size()));
    CameraUpdate();
}

ENGINE_COMPONENT(CameraController);
