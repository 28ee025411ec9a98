#include "Link.h"

#include "engine/core/World.h"
#include "game/0Cenas/Motos/Systems/SelectMotos/Scripts/SelectMoto.h"

void Link::OnStart() {
    engine::Button* b = button ? button.get() : GetComponent<engine::Button>();
    if (b) b->onClick.AddListener([this] { UnlockMoto(); });
}

void Link::UnlockMoto() {
    if (auto* selector = world().FindObjectOfType<SelectMoto>(true)) selector->UnlockMoto(LinkToOpen);
}

ENGINE_COMPONENT(Link);
