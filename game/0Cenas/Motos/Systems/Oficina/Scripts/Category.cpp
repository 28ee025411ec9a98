/*
 * Switches a slot's pieces on and off from one replicated index. Start subscribes to the index and
 * then runs the handler once by hand; after that a change of the index runs the same handler,
 * which hides the pieces, shows one and has the workshop controller collect its categories again.
 * Destruction removes the subscription.
 */
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/Category.h"

#include <string>

#include "engine/core/World.h"

#include "game/0Cenas/Motos/Systems/Oficina/Scripts/ModPiece.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/OficinaController.h"

ENGINE_COMPONENT(Category);

void Category::Fields(engine::FieldList<Category>& f) {
    f("categoryName", &Category::categoryName);
    f("pieces", &Category::pieces);
    f("pivoPosition", &Category::pivoPosition);
    f("radius", &Category::radius);
    f("height", &Category::height);
}

void Category::OnStart() {
    oficinaController = GetComponentInParent<OficinaController>(true);
    changeId_ = active.OnValueChanged([this](int32_t last, int32_t curr) { OnChange(last, curr); });
    // Shows a piece even if the index never changes; the handler reads the index itself, so the 0
    // passed here has no effect.
    OnChange(0, active.Value());
}

void Category::OnChange(int, int) {
    for (auto& p : pieces)
        if (p) p->sceneObject().SetActive(false);
    // With three pieces, 2 shows the last one, while 3 or -1 falls back to index 0.
    const int32_t at = active.Value();
    // A peer may send any number; one outside the list shows the first piece.
    const size_t shown = at >= 0 && size_t(at) < pieces.size() ? size_t(at) : 0;
    // An empty list also gives index 0, which the size check rejects.
    if (shown < pieces.size() && pieces[shown]) pieces[shown]->sceneObject().SetActive(true);
    // Another rider's choice, as this copy now draws it (the template shows the first piece).
    if (shown != shown_ && !IsOwner() && shown < pieces.size() && pieces[shown])
        world().log().Info("Workshop: client " + std::to_string(OwnerClientId()) + "'s vehicle shows " + categoryName +
                           ": " + pieces[shown]->pieceName);
    // Updated after the log test, which needs the previous index to stay quiet when the shown
    // piece is the same.
    shown_ = shown;
    if (oficinaController) oficinaController->CollectCategories();
}

void Category::OnDestroy() {
    if (changeId_ >= 0) active.RemoveOnValueChanged(changeId_);
    changeId_ = -1;
}
