#pragma once
#include "engine/core/Component.h"

#include <string>

namespace engine {

// Text floating in the world, always facing the viewer (name plates). Drawn over the scene at its object's
// projected position, sized by distance, in DejaVu Sans.
class TextMesh : public Component {
public:
    std::string text;                 ///< UTF-8 text
    Color color = Color::white();
    float characterSize = 0.35f;      ///< line height in the world (m)
    Vector3 offset{0, 0, 0};          ///< world offset from the object (m)
    bool outline = true;              ///< dark rim for reading against the sky
    float maxDistance = 80;           ///< hidden beyond this distance from the camera (m)

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    static void Fields(FieldList<TextMesh>& f) {
        f("text", &TextMesh::text);
        f("color", &TextMesh::color);
        f("characterSize", &TextMesh::characterSize);
        f("offset", &TextMesh::offset);
        f("outline", &TextMesh::outline);
        f("maxDistance", &TextMesh::maxDistance);
    }
};

}  // namespace engine
