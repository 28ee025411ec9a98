#include "OpenLink.h"

#include "engine/core/World.h"

void OpenLink::OnStart() {
    engine::Button* b = button ? button.get() : GetComponent<engine::Button>();
    if (b) b->onClick.AddListener([this] { OpenTheLink(); });
}

void OpenLink::OpenTheLink() { world().app().OpenURL(linkToOpen); }

ENGINE_COMPONENT(OpenLink);
