#pragma once
#include "engine/core/Component.h"

#include <string>

namespace engine {

// Text floating in the world, always facing the viewer (name plates). Drawn at its object's projected position,
// sized by distance, in DejaVu Sans; walls and other solid things between it and the camera hide it, and it fades
// out as it nears its maximum distance.
class TextMesh : public Component {
public:
    std::string text;                 ///< UTF-8 text
    Color color = Color::white();
    float characterSize = 0.35f;      ///< line height in the world (m)
    Vector3 offset{0, 0, 0};          ///< world offset from the object (m)
    bool outline = true;              ///< dark rim for reading against the sky
    float maxDistance = 80;           ///< hidden beyond this distance from the camera (m)
    float fadeDistance = 20;          ///< fades out over this many metres before maxDistance (0 = no fade)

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
        f("fadeDistance", &TextMesh::fadeDistance);
    }
};

}  // namespace engine
