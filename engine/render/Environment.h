#pragma once
#include "engine/core/Component.h"

namespace engine {

// Sky, fog and ambient light of a scene. The first enabled Environment is used; without one the defaults
// below apply (a clear afternoon with light haze).
class Environment : public Component {
public:
    Color skyColor{0.32f, 0.55f, 0.88f, 1};      ///< zenith
    Color horizonColor{0.78f, 0.85f, 0.92f, 1};  ///< horizon (also the fog colour unless fogColor is set)
    Color groundColor{0.36f, 0.34f, 0.30f, 1};   ///< below the horizon and ambient from below
    Color fogColor{0.78f, 0.85f, 0.92f, 1};
    float fogDensity = 0.006f;                   ///< exponential-squared fog per metre (0 = none)
    float ambientIntensity = 0.55f;              ///< strength of the sky/ground ambient light

    /// The scene's environment, or null for the defaults.
    static Environment* main(World& world);

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    static void Fields(FieldList<Environment>& f) {
        f("skyColor", &Environment::skyColor);
        f("horizonColor", &Environment::horizonColor);
        f("groundColor", &Environment::groundColor);
        f("fogColor", &Environment::fogColor);
        f("fogDensity", &Environment::fogDensity);
        f("ambientIntensity", &Environment::ambientIntensity);
    }
};

}  // namespace engine
