/*
 * Offers the enter button near the workshop spot and turns the enter and back presses into state
 * changes. Both buttons lead to EnterOficina, which on entering sets the local vehicle's
 * replicated flag and leaves the canvases and camera to that flag's change callback. Going back
 * works one level at a time, from the piece list to the categories and then out.
 */
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/OficinaSystem.h"

#include "engine/core/World.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/ModPiece.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/OficinaController.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/OficinaDropdownController.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/OficinaMenu.h"
#include "game/0Cenas/Motos/Systems/RagDoll/Scripts/RagdollController.h"
#include "game/CanvasController.h"
#include "game/Física/Scripts/MotoController.h"

ENGINE_COMPONENT(OficinaSystem);

using namespace engine;

void OficinaSystem::OnCreate() {
    if (!Instance.get(world())) Instance.get(world()) = this;
    if (oficinaCanvas) oficinaCanvas->SetActive(false);
}

void OficinaSystem::OnStart() {
    // A workshop placed from its template finds the scene's riding controls itself.
    if (!ControllerCanvas)
        if (auto* controls = world().FindObjectOfType<CanvasController>(true)) ControllerCanvas = &controls->sceneObject();
    if (enterOficinaBtn)
        if (auto* b = enterOficinaBtn->GetComponent<Button>()) b->onClick.AddListener([this] { EnterOficina(true); });
    if (backBtn) backBtn->onClick.AddListener([this] { EnterOficina(false); });
}

void OficinaSystem::OnFrame() {
    World& w = world();
    OficinaController* owner = OficinaController::Owner.get(w).get();
    if (!owner) return;
    // Tried again each frame while rc is empty, since the local vehicle may appear after this
    // object has started.
    if (!rc)
        if (MotoController* moto = MotoController::Owner.get(w).get()) rc = moto->GetComponentInChildren<RagdollController>(true);
    bool show = false;
    if (oficinaPlace) {
        const float d = Vector3::Distance(oficinaPlace->transform().position(), owner->transform().position());
        // A rider who is already inside or whose ragdoll is active gets no button; if no ragdoll
        // was found, that last test is passed over.
        show = d < kEnterDistance && !owner->isOnShop.Value() && !(rc && rc->IsRagdollActive());
    }
    if (enterOficinaBtn && enterOficinaBtn->activeSelf() != show) enterOficinaBtn->SetActive(show);
}

void OficinaSystem::EnterOficina(bool value) {
    World& w = world();
    OficinaController* owner = OficinaController::Owner.get(w).get();
    if (!owner) return;
    if (value) {
        owner->isOnShop = true;
        for (auto& o : objsToDeactivate)
            if (o) o->SetActive(false);
        return;
    }
    OficinaMenu* menu = w.FindObjectOfType<OficinaMenu>(true);
    if (menu && menu->onPieces) {
        // Picker changes are only local until this call, so a piece's colours reach the other
        // copies when its list is closed.
        if (OficinaDropdownController* dd = OficinaDropdownController::Find(w); dd && dd->piece) dd->piece->ColorsUpdate();
        menu->GetCategorias();
        OficinaController::ResetCamera(w);
        // The rider is still inside, so the flag and the deactivated objects stay as they are
        // until the next press.
        return;
    }
    // Reached when no piece list is open. The flag's change callback resets the camera and brings
    // the riding controls back.
    owner->isOnShop = false;
    for (auto& o : objsToDeactivate)
        if (o) o->SetActive(true);
}
