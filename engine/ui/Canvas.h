#pragma once
#include "engine/core/Component.h"

namespace engine {

// The root of a UI: its object covers the whole screen, and every UI object below it is laid out inside.
// Canvas units scale with the screen from the reference resolution (blending width and height matching).
class Canvas : public Component {
public:
    Vector2 referenceResolution{1280, 720};  ///< the screen size the layout was made for
    float matchWidthOrHeight = 0.5f;         ///< 0 scale with width, 1 with height, between: blend
    int sortingOrder = 0;                    ///< higher canvases draw on top and get pointers first

    /// Pixels per canvas unit for a screen size.
    float ScaleFor(float screenWidth, float screenHeight) const;
    /// The scale of the last layout.
    float scale() const { return scale_; }

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    static void Fields(FieldList<Canvas>& f) {
        f("referenceResolution", &Canvas::referenceResolution);
        f("matchWidthOrHeight", &Canvas::matchWidthOrHeight);
        f("sortingOrder", &Canvas::sortingOrder);
    }

private:
    friend class UiSystem;
    float scale_ = 1;
};

}  // namespace engine
