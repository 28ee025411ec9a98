/*
 * Measures and paints a label, broken into lines when wrap is set. WrappedHeight and Draw share
 * Wrapped but pass separate caches, since their sizes and widths differ in units and one cache
 * would keep being refilled.
 */
#include "engine/ui/Text.h"

#include <algorithm>

#include "engine/ui/TextMetrics.h"

namespace engine {

ENGINE_COMPONENT(Text);

const std::vector<std::string>& Text::Wrapped(WrapCache& cache, float size, float width) const {
    const void* measure = TextMetrics::Measure();
    // The font is part of the key, so lines broken by estimated widths are redone once a font is
    // ready.
    if (cache.size != size || cache.width != width || cache.measure != measure || cache.text != text) {
        cache.lines = TextMetrics::Wrap(text, size, width);
        cache.text = text;
        cache.size = size;
        cache.width = width;
        cache.measure = measure;
    }
    return cache.lines;
}

float Text::WrappedHeight(float width) const {
    const size_t lines = wrap ? Wrapped(measured_, fontSize, width).size() : 1;
    return fontSize * float(std::max<size_t>(lines, 1));
}

void Text::Draw(UiPainter& p) {
    const float px = fontSize * p.scale;
    if (!wrap) {
        p.Text(rect(), text, px, color, alignment);
        return;
    }
    // Wrapped the same way the layout measured it: line by line, the block centred vertically.
    const Rect& r = rect();
    const std::vector<std::string>& lines = Wrapped(drawn_, px, r.width);
    // Three 20-pixel lines in a height of 100 start 20 below the top; a block too tall overflows
    // equally above and below.
    float top = r.yMax() - (r.height - px * float(lines.size())) * 0.5f;
    for (const std::string& line : lines) {
        p.Text(Rect{r.x, top - px, r.width, px}, line, px, color, alignment);
        top -= px;
    }
}

}  // namespace engine
