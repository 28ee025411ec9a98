#pragma once
#include "engine/ui/Widget.h"

#include <string>

namespace engine {

// A filled rectangle, optionally showing a picture (a texture name, see TextureLibrary), tinted by `color`.
class Image : public Widget {
public:
    std::string texture;      ///< picture ("" = plain colour)
    float cornerRadius = 0;   ///< rounded corners (canvas units)
    bool outline = false;     ///< draw only the border

    void Draw(UiPainter& p) override;

    static void Fields(FieldList<Image>& f) {
        f.Base<Widget>();
        f("texture", &Image::texture);
        f("cornerRadius", &Image::cornerRadius);
        f("outline", &Image::outline);
    }
};

}  // namespace engine
