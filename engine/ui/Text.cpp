/*
 * Draws the label through the painter, with its font size scaled to pixels.
 */
#include "engine/ui/Text.h"

namespace engine {

ENGINE_COMPONENT(Text);

void Text::Draw(UiPainter& p) { p.Text(rect(), text, fontSize * p.scale, color, alignment, wrap); }

}  // namespace engine
