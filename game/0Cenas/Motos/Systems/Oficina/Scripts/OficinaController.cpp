/*
 * Pins a vehicle to the workshop spot while its replicated flag is set, and hides riders from each
 * other during a visit. On the owner, OnStart records the camera's resting values in per-world
 * statics, and ResetCamera and the leaving branch of OnChanged put them back. A flag change swaps
 * canvases, ragdoll and camera on the owner, but hides or shows the vehicle on a remote copy. The
 * owner also copies its flag to isOnOficina each frame, which remote copies in the same world read
 * to hide while the local rider is inside.
 */
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/OficinaController.h"

#include "engine/core/World.h"
#include "game/0Cenas/Motos/Systems/CameraSystem/Scripts/CameraController.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/Category.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/OficinaSystem.h"
#include "game/0Cenas/Motos/Systems/RagDoll/Scripts/RagdollController.h"

ENGINE_COMPONENT(OficinaController);

using namespace engine;

void OficinaController::CollectCategories() {
    categories.clear();
    for (Category* c : GetComponentsInChildren<Category>(false)) categories.emplace_back(c);
}

void OficinaController::OnStart() {
    CollectCategories();
    if (IsOwner()) Owner.get(world()) = this;
    // Filled before OnChanged can run below, since ShowChilds walks this list; with an empty one,
    // a rider already inside would stay visible.
    childs.clear();
    for (Transform* t : transform().children()) childs.emplace_back(&t->sceneObject());
    changeId_ = isOnShop.OnValueChanged([this](bool a, bool b) { OnChanged(a, b); });
    rb = GetComponent<Rigidbody>();
    // The flag may already be true when a remote copy starts, so its current value is applied
    // here. The camera statics below are left to the owner.
    if (!IsOwner()) {
        OnChanged(false, isOnShop.Value());
        return;
    }
    World& w = world();
    SceneObject* pivot = PivoCamera.get();
    if (!pivot)
        if (Transform* t = transform().Find("pivo camera")) pivot = &t->sceneObject();
    pivoCamera.get(w) = pivot;
    // Cleared first, so that a vehicle that finds no enabled rig does not keep the one stored by
    // an earlier vehicle.
    CMFreelook.get(w) = nullptr;
    if (auto* cc = w.FindObjectOfType<CameraController>(true); cc && cc->transform().childCount() > 0)
        for (OrbitRig* rig : cc->transform().GetChild(0)->sceneObject().GetComponentsInChildren<OrbitRig>(true))
            if (rig->enabled()) {
                CMFreelook.get(w) = rig;
                break;
            }
    if (pivot) realPivoPosition.get(w) = pivot->transform().localPosition();
    // ResetCamera repeats this size test, so a rig with fewer than two orbits is left alone
    // instead of getting values that were not read from it.
    if (OrbitRig* rig = CMFreelook.get(w).get(); rig && rig->orbits.size() > 1) {
        realRadius.get(w) = rig->orbits[1].radius;
        realHeight.get(w) = rig->orbits[1].height;
    }
    if (OrbitRig* rig = CMFreelook.get(w).get()) realHeading.get(w) = rig->xAxisValue;
}

// Leaves the heading alone, because EnterOficina also calls this on the way from a piece list back
// to the categories; only leaving the workshop restores it.
void OficinaController::ResetCamera(World& w) {
    if (OrbitRig* rig = CMFreelook.get(w).get(); rig && rig->orbits.size() > 1) {
        rig->orbits[1].height = realHeight.get(w);
        rig->orbits[1].radius = realRadius.get(w);
    }
    if (SceneObject* pivot = pivoCamera.get(w).get()) pivot->transform().SetLocalPosition(realPivoPosition.get(w));
}

void OficinaController::ShowChilds(bool shown) {
    for (auto& c : childs)
        if (c) c->SetActive(shown);
    // Remembers only the colliders that are enabled now, so one that was off before stays off when
    // the vehicle is shown again. A second hide in a row finds none enabled and keeps the list.
    if (!shown) {
        for (Collider* c : sceneObject().GetComponents<Collider>())
            if (c->enabled()) {
                c->SetEnabled(false);
                hiddenColliders_.emplace_back(c);
            }
    } else {
        for (auto& c : hiddenColliders_)
            if (c) c->SetEnabled(true);
        hiddenColliders_.clear();
    }
}

void OficinaController::OnChanged(bool, bool curr) {
    World& w = world();
    if (!IsOwner()) {
        if (isOnOficina.get(w)) return;  // already hidden while the local rider is inside
        ShowChilds(!curr);
        return;
    }
    OficinaSystem* system = OficinaSystem::Instance.get(w).get();
    if (system && system->oficinaCanvas) system->oficinaCanvas->SetActive(curr);
    if (system && system->ControllerCanvas) system->ControllerCanvas->SetActive(!curr);
    for (auto& panel : ControllersCanvas)
        if (panel) panel->SetActive(!curr);
    if (auto* ragdoll = GetComponentInChildren<RagdollController>(true)) ragdoll->SetEnabled(!curr);
    // Done on leaving as well as on entering, and with the spot's full position. Hold afterwards
    // fixes only x and z.
    if (system && system->oficinaPlace) {
        const Vector3 spot = system->oficinaPlace->transform().position();
        transform().SetPosition(spot);  // the wheels and the rider are children: they come along
    }
    auto* cameras = w.FindObjectOfType<CameraController>(true);
    if (curr) {
        if (cameras) cameras->SelectCamera(0);
    } else {
        ResetCamera(w);
        // The orbit rig is also the riding camera: it looks from behind the vehicle again, not from where a drag
        // in the workshop left it.
        if (OrbitRig* rig = CMFreelook.get(w).get()) rig->xAxisValue = realHeading.get(w);
    }
}

// Fixes x, z and yaw every frame but leaves height, pitch and roll to the physics. With the spot
// at (10, 0, 5) and yaw 90, a vehicle at (10.3, 0.8, 5.1) and yaw 84 goes to (10, 0.8, 5) and yaw
// 90, and a velocity of (2, -1, 3) becomes (0, -1, 0).
void OficinaController::Hold() {
    OficinaSystem* system = OficinaSystem::Instance.get(world()).get();
    if (!system || !system->oficinaPlace) return;
    Transform& spot = system->oficinaPlace->transform();
    if (rb) {
        const Vector3 v = rb->velocity();
        rb->SetVelocity(Vector3(0, v.y, 0));
        // Turning about the vertical axis stops; tipping about the two horizontal axes is kept.
        const Vector3 av = rb->angularVelocity();
        rb->SetAngularVelocity(Vector3(av.x, 0, av.z));
    }
    const Vector3 here = transform().position();
    const Vector3 held(spot.position().x, here.y, spot.position().z);
    const Vector3 e = transform().eulerAngles();
    const Quaternion q = Quaternion::Euler(e.x, spot.eulerAngles().y, e.z);
    transform().SetPositionAndRotation(held, q);
}

void OficinaController::OnFrame() {
    World& w = world();
    if (IsOwner() && isOnShop.Value()) Hold();
    // A remote copy whose OnFrame ran earlier in this frame sees the new value one frame later.
    if (IsOwner()) isOnOficina.get(w) = isOnShop.Value();
    const bool inside = isOnOficina.get(w);
    // Acts only when the local rider has just gone in or out. On going out, a remote rider who is
    // still inside stays hidden until OnChanged sees that rider's own flag clear.
    if (!IsOwner() && last != inside) {
        if (inside) ShowChilds(false);
        else if (!isOnShop.Value()) ShowChilds(true);
    }
    last = inside;
}

void OficinaController::OnDestroy() {
    // The id is still -1 if OnStart never ran, and then there is no callback to remove.
    if (changeId_ >= 0) isOnShop.RemoveOnValueChanged(changeId_);
    changeId_ = -1;
}
