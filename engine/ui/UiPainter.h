#pragma once
#include "engine/core/Math.h"
#include "engine/ui/RectTransform.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct ImDrawList;
struct ImFont;

namespace engine {

/// Horizontal placement of text in its rectangle (always centred vertically).
enum class TextAlign : int { Left = 0, Center = 1, Right = 2 };

// What widgets draw with: rectangles, text and gradients in screen pixels (origin bottom-left), turned into
// Dear ImGui draw commands. Sizes given in canvas units are multiplied by `scale`.
class UiPainter {
public:
    UiPainter(ImDrawList& drawList, float screenHeight);

    float scale = 1;   ///< pixels per canvas unit of the canvas being drawn

    void FillRect(const Rect& r, Color c, float rounding = 0);
    void StrokeRect(const Rect& r, Color c, float thickness = 1, float rounding = 0);
    /// Four-corner gradient (colour picker field).
    void GradientRect(const Rect& r, Color bottomLeft, Color bottomRight, Color topRight, Color topLeft);
    void FillCircle(Vector2 centre, float radius, Color c);
    void StrokeCircle(Vector2 centre, float radius, Color c, float thickness = 1);
    void Line(Vector2 a, Vector2 b, Color c, float thickness = 1);
    /// Text (UTF-8) of a pixel height inside r; the zero-width end mark is not drawn.
    void Text(const Rect& r, std::string_view text, float pixelHeight, Color c, TextAlign align = TextAlign::Left, bool wrap = false);
    /// Width in pixels of text at a pixel height.
    float TextWidth(std::string_view text, float pixelHeight) const;
    /// A picture (an overlay texture handle) stretched over r, tinted.
    void Picture(const Rect& r, void* texture, Color tint, float rounding = 0);
    /// Turns a texture name into a handle for Picture; null when it cannot be drawn.
    std::function<void*(const std::string&)> resolveTexture;
    void PushClip(const Rect& r);
    void PopClip();

private:
    float Y(float y) const { return screenHeight_ - y; }
    ImDrawList& dl_;
    ImFont* font_;
    float screenHeight_;
};

/// Packs a colour for drawing.
unsigned PackColor(Color c);

}  // namespace engine
