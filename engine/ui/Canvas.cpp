/*
 * Computes a canvas's screen scale and lists the canvas with its World while enabled.
 */
#include "engine/ui/Canvas.h"

#include "engine/core/World.h"
#include "engine/core/ComponentList.h"

#include <cmath>

namespace engine {

ENGINE_COMPONENT(Canvas);

float Canvas::ScaleFor(float w, float h) const {
    // Keeps the divisions and logarithms below finite.
    if (referenceResolution.x <= 0 || referenceResolution.y <= 0 || w <= 0 || h <= 0) return 1;
    const float lw = std::log2(w / referenceResolution.x), lh = std::log2(h / referenceResolution.y);
    const float m = math::Clamp01(matchWidthOrHeight);
    // Blending logarithms lets doubling and halving cancel: 2560x360 against 1280x720 at 0.5 gives
    // 1 and -1, so scale 1.
    return std::exp2(lw + (lh - lw) * m);
}

void Canvas::OnEnable() { ComponentList<Canvas>::Add(world(), this); }
void Canvas::OnDisable() { ComponentList<Canvas>::Remove(world(), this); }
void Canvas::OnDestroy() { ComponentList<Canvas>::Remove(world(), this); }

}  // namespace engine
