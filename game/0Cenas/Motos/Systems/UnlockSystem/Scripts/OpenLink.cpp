/*
 * Wires the button at start so that a press hands linkToOpen to the app.
 */
#include "OpenLink.h"

#include "game/Outros Scripts/OnClick.h"

#include "engine/core/World.h"

void OpenLink::OnStart() {
    OnClick(*this, button, [this] { OpenTheLink(); });
}

void OpenLink::OpenTheLink() { world().app().OpenURL(linkToOpen); }

ENGINE_COMPONENT(OpenLink);
