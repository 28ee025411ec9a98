/*
 * A press on the button passes LinkToOpen to the SelectMoto found in the world; without one,
 * nothing happens.
 */
#include "Link.h"

#include "game/Outros Scripts/OnClick.h"

#include "engine/core/World.h"
#include "game/0Cenas/Motos/Systems/SelectMotos/Scripts/SelectMoto.h"

void Link::OnStart() {
    OnClick(*this, button, [this] { UnlockMoto(); });
}

void Link::UnlockMoto() {
    if (auto* selector = world().FindObjectOfType<SelectMoto>(true)) selector->UnlockMoto(LinkToOpen);
}

ENGINE_COMPONENT(Link);
