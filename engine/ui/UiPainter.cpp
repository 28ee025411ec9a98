/*
 * Translates drawing calls with y pointing up into Dear ImGui commands with y pointing down. Y()
 * flips each coordinate, PackColor converts each colour, and the results are appended to the draw
 * list given to the constructor, which must outlive the painter. Both text methods strip the end
 * mark first, so measured and drawn text agree.
 */
#include "engine/ui/UiPainter.h"

#include <imgui.h>

#include <string>

namespace engine {

namespace {
ImVec2 V(float x, float y) { return ImVec2(x, y); }
// Removes U+200B (the input field's end mark) so no fallback glyph appears for it.
std::string Visible(std::string_view s) {
    std::string out(s);
    for (size_t at; (at = out.find("\xE2\x80\x8B")) != std::string::npos;) out.erase(at, 3);
    return out;
}
}  // namespace

unsigned PackColor(Color c) {
    // Adding 0.5 before the cast rounds to nearest: 0.5 becomes 128, not 127.
    return IM_COL32(int(math::Clamp01(c.r) * 255 + 0.5f), int(math::Clamp01(c.g) * 255 + 0.5f),
                    int(math::Clamp01(c.b) * 255 + 0.5f), int(math::Clamp01(c.a) * 255 + 0.5f));
}

// Takes ImGui's current font, so an ImGui context must exist and have a font set by now.
UiPainter::UiPainter(ImDrawList& drawList, float screenHeight)
    : dl_(drawList), font_(ImGui::GetFont()), screenHeight_(screenHeight) {}

void UiPainter::FillRect(const Rect& r, Color c, float rounding) {
    // ImGui wants the upper-left corner first, and after the flip that is yMax: on a 720-pixel
    // screen, y 100 with height 50 spans 570 to 620.
    dl_.AddRectFilled(V(r.x, Y(r.yMax())), V(r.xMax(), Y(r.y)), PackColor(c), rounding);
}

void UiPainter::StrokeRect(const Rect& r, Color c, float thickness, float rounding) {
    dl_.AddRect(V(r.x, Y(r.yMax())), V(r.xMax(), Y(r.y)), PackColor(c), rounding, 0, thickness);
}

void UiPainter::GradientRect(const Rect& r, Color bl, Color br, Color tr, Color tl) {
    // ImGui takes the colours clockwise from the upper left, so the arguments are reordered here.
    dl_.AddRectFilledMultiColor(V(r.x, Y(r.yMax())), V(r.xMax(), Y(r.y)), PackColor(tl), PackColor(tr), PackColor(br), PackColor(bl));
}

void UiPainter::FillCircle(Vector2 c, float radius, Color col) { dl_.AddCircleFilled(V(c.x, Y(c.y)), radius, PackColor(col), 24); }

void UiPainter::StrokeCircle(Vector2 c, float radius, Color col, float thickness) {
    dl_.AddCircle(V(c.x, Y(c.y)), radius, PackColor(col), 24, thickness);
}

void UiPainter::Line(Vector2 a, Vector2 b, Color c, float thickness) {
    dl_.AddLine(V(a.x, Y(a.y)), V(b.x, Y(b.y)), PackColor(c), thickness);
}

float UiPainter::TextWidth(std::string_view text, float px) const {
    const std::string s = Visible(text);
    // The huge maximum width and a wrap width of 0 measure the text as one line per line break,
    // without cutting it off.
    return font_->CalcTextSizeA(px, 1e9f, 0, s.c_str()).x;
}

void UiPainter::Text(const Rect& r, std::string_view text, float px, Color c, TextAlign align, bool wrap) {
    const std::string s = Visible(text);
    if (s.empty()) return;
    const float wrapWidth = wrap ? r.width : 0.0f;
    const ImVec2 size = font_->CalcTextSizeA(px, 1e9f, wrapWidth, s.c_str());
    float x = r.x;
    if (align == TextAlign::Center) x = r.x + (r.width - size.x) * 0.5f;
    else if (align == TextAlign::Right) x = r.xMax() - size.x;
    // Already in flipped coordinates, so half the spare height is added downwards; text taller
    // than r sticks out equally above and below.
    const float top = Y(r.yMax()) + (r.height - size.y) * 0.5f;
    // Cuts overflowing text off at r, with one pixel to spare on each side.
    const ImVec4 clip(r.x - 1, Y(r.yMax()) - 1, r.xMax() + 1, Y(r.y) + 1);
    dl_.AddText(font_, px, V(x, top), PackColor(c), s.c_str(), nullptr, wrapWidth, &clip);
}

void UiPainter::Picture(const Rect& r, void* texture, Color tint, float rounding) {
    if (rounding > 0)
        dl_.AddImageRounded(texture, V(r.x, Y(r.yMax())), V(r.xMax(), Y(r.y)), V(0, 0), V(1, 1), PackColor(tint), rounding);
    else
        dl_.AddImage(texture, V(r.x, Y(r.yMax())), V(r.xMax(), Y(r.y)), V(0, 0), V(1, 1), PackColor(tint));
}

// The true intersects r with the clip already in force, so a nested clip can't draw outside its
// parent's; each call needs a matching PopClip.
void UiPainter::PushClip(const Rect& r) { dl_.PushClipRect(V(r.x, Y(r.yMax())), V(r.xMax(), Y(r.y)), true); }

void UiPainter::PopClip() { dl_.PopClipRect(); }

}  // namespace engine
