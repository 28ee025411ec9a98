/*
 * Turns a click on a category button into a workshop view of that category: it moves the camera
 * pivot, sets the middle orbit and then hands the category to the menu. Each of these steps is
 * skipped on its own when its target is absent, so the others still happen.
 */
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/CategoryHolder.h"

#include "engine/core/World.h"
#include "engine/ui/Button.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/Category.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/OficinaController.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/OficinaMenu.h"

ENGINE_COMPONENT(CategoryHolder);

using namespace engine;

void CategoryHolder::OnStart() {
    if (auto* b = GetComponent<Button>()) b->onClick.AddListener([this] { GetPieces(); });
}

void CategoryHolder::GetPieces() {
    ::Category* c = Category.get();
    if (!c) return;
    World& w = world();
    if (SceneObject* pivot = OficinaController::pivoCamera.get(w).get(); pivot && c->pivoPosition)
        pivot->transform().SetPosition(c->pivoPosition->transform().position());
    // The middle orbit is entry 1, so the rig needs at least two entries.
    if (OrbitRig* rig = OficinaController::CMFreelook.get(w).get(); rig && rig->orbits.size() > 1) {
        rig->orbits[1].height = c->height;
        rig->orbits[1].radius = c->radius;
    }
    if (OficinaMenu* menu = w.FindObjectOfType<OficinaMenu>(true)) menu->GetPieces(c);
}
