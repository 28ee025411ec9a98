#pragma once
#include "engine/core/Math.h"

#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Surface settings of one renderer slot. A renderer owns its materials by value, so changing one vehicle's
// material never changes another's; game code keeps a `Material*` from `MeshRenderer::material(i)`.
// Colour properties are addressed by name as the content and game know them: "_Color" (the base colour)
// and "_EmissionColor"; the "_EMISSION" keyword switches the emission on.
class Material {
public:
    Color color = Color::white();                  ///< base colour ("_Color"), multiplied with the main texture
    std::string mainTexture;                       ///< texture name ("" = plain colour); see TextureLibrary
    Color emissionColor = Color::black();          ///< "_EmissionColor"; may exceed 1 (HDR lamps)
    std::vector<std::string> keywords;             ///< enabled shader keywords, e.g. "_EMISSION"
    float textureScale = 1;                        ///< main texture repeats this many times across the mesh
    Vector2 textureTiling{1, 1};                   ///< extra repeat per direction (u, v), times textureScale

    void EnableKeyword(std::string_view keyword);  ///< switches a keyword on (no duplicates)
    void DisableKeyword(std::string_view keyword); ///< switches a keyword off
    bool IsKeywordEnabled(std::string_view keyword) const;

    /// Sets a colour property ("_Color", "_EmissionColor"); returns false for an unknown name, changing nothing.
    bool SetColor(std::string_view property, Color value);
    /// Reads a colour property; unknown names read black.
    Color GetColor(std::string_view property) const;
    /// Sets the main texture ("_MainTex" or "_BaseMap"); returns false for another name.
    bool SetTexture(std::string_view property, std::string texture);

    /// Emission the renderer applies: emissionColor while "_EMISSION" is on, black otherwise.
    Color emission() const { return IsKeywordEnabled("_EMISSION") ? emissionColor : Color::black(); }

    template <class F>
    static void Fields(F& f) {
        f("color", &Material::color);
        f("mainTexture", &Material::mainTexture);
        f("emissionColor", &Material::emissionColor);
        f("keywords", &Material::keywords);
        f("textureScale", &Material::textureScale);
        f("textureTiling", &Material::textureTiling);
    }
};

}  // namespace engine
