#pragma once
#include "engine/ui/Widget.h"

#include <string>

namespace engine {

// A filled rectangle, optionally showing a picture (a texture name, see TextureLibrary), tinted by `color`, and
// drawn pressed (darker, with a light rim) while a control on the same object is held.
class Image : public Widget {
public:
    std::string texture;      ///< picture ("" = plain colour)
    float cornerRadius = 0;   ///< rounded corners (canvas units)
    bool outline = false;     ///< draw only the border
    Color pressedColor{0.6f, 0.6f, 0.6f, 1};   ///< tint while a control on the object is held

    void Draw(UiPainter& p) override;
    /// True while a control on this object is held.
    bool ControlHeld() const;

    static void Fields(FieldList<Image>& f) {
        f.Base<Widget>();
        f("texture", &Image::texture);
        f("cornerRadius", &Image::cornerRadius);
        f("outline", &Image::outline);
        f("pressedColor", &Image::pressedColor);
    }
};

}  // namespace engine
