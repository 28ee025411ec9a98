#pragma once
#include "engine/core/Component.h"

namespace engine {

/// Shadow modes of a light.
enum class LightShadows : int { None = 0, Hard = 1, Soft = 2 };

// The sun: a directional light shining along its object's forward direction. The first enabled light is
// the scene's main light.
class Light : public Component {
public:
    Color color{1.0f, 0.96f, 0.88f, 1};   ///< light colour
    float intensity = 1.1f;               ///< multiplier on colour
    LightShadows shadows = LightShadows::Soft;  ///< shadow mode
    float shadowStrength = 0.85f;         ///< 0 no darkening .. 1 full shadow

    /// The scene's main light, or null.
    static Light* main(World& world);

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    static void Fields(FieldList<Light>& f) {
        f("color", &Light::color);
        f("intensity", &Light::intensity);
        f("shadows", &Light::shadows);
        f("shadowStrength", &Light::shadowStrength);
    }
};

}  // namespace engine
