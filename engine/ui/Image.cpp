#include "engine/ui/Image.h"

#include "engine/ui/Button.h"
#include "engine/ui/PointerHandler.h"

namespace engine {

ENGINE_COMPONENT(Image);

bool Image::ControlHeld() const {
    for (const auto& component : sceneObject().components())
        if (auto* h = dynamic_cast<const PointerHandler*>(component.get()); h && component->isActiveAndEnabled() && h->isHeld())
            return true;
    return false;
}

void Image::Draw(UiPainter& p) {
    Color c = color;
    bool held = false;
    // A button on the same object tints its background while pressed or switched off; other held controls
    // (the riding buttons) take the pressed tint.
    if (const Button* b = GetComponent<Button>()) c = c * b->currentTint();
    else if ((held = ControlHeld())) c = c * pressedColor;
    if (!texture.empty() && !outline && p.resolveTexture)
        if (void* t = p.resolveTexture(texture)) {
            p.Picture(rect(), t, c, cornerRadius * p.scale);
            if (held) p.StrokeRect(rect(), Color{1, 1, 1, 0.8f}, 3 * p.scale, cornerRadius * p.scale);
            return;
        }
    if (outline) p.StrokeRect(rect(), c, 2 * p.scale, cornerRadius * p.scale);
    else p.FillRect(rect(), c, cornerRadius * p.scale);
    if (held && !outline) p.StrokeRect(rect(), Color{1, 1, 1, 0.8f}, 3 * p.scale, cornerRadius * p.scale);
}

}  // namespace engine
