#include "engine/ui/Image.h"

#include "engine/ui/Button.h"

namespace engine {

ENGINE_COMPONENT(Image);

void Image::Draw(UiPainter& p) {
    Color c = color;
    // A button on the same object tints its background while pressed or switched off.
    if (const Button* b = GetComponent<Button>()) c = c * b->currentTint();
    if (!texture.empty() && !outline && p.resolveTexture)
        if (void* t = p.resolveTexture(texture)) {
            p.Picture(rect(), t, c, cornerRadius * p.scale);
            return;
        }
    if (outline) p.StrokeRect(rect(), c, 2 * p.scale, cornerRadius * p.scale);
    else p.FillRect(rect(), c, cornerRadius * p.scale);
}

}  // namespace engine
