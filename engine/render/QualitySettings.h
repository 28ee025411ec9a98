#pragma once
#include "engine/render/RenderBackend.h"

#include <string_view>
#include <vector>

namespace engine {

class World;

// The three graphics quality levels: 0 high, 1 medium, 2 low. They differ in shadow map resolution, shadow
// softness and distance, the resolution the 3-D scene is drawn at, multisample anti-aliasing and how far
// renderers are drawn. The level in force and the table of levels belong to a World; the content may replace
// the table (see SetLevels), otherwise the built-in one applies.
class QualitySettings {
public:
    static constexpr int levelCount = 3;
    /// Switches the World running now to a level (clamped to 0..2); takes effect on the next frame.
    static void SetQualityLevel(int level);
    static int GetQualityLevel();
    static void SetQualityLevel(World& world, int level);
    static int GetQualityLevel(World& world);
    /// The built-in values of a level (clamped to 0..2).
    static QualityLevel Level(int level);
    /// The values of a level (clamped to 0..2) in a World: its own table when one was set, else the built-in one.
    static QualityLevel Level(World& world, int level);
    /// The values of the level in force in a World.
    static QualityLevel Current(World& world);
    /// Replaces a World's table (high, medium, low). Missing levels keep the built-in values, extra ones are
    /// ignored; values out of range are brought into range (render scale 0.25..1, samples 0..16, distances ≥ 1 m).
    static void SetLevels(World& world, const std::vector<QualityLevel>& levels);
    /// True when the World's frames are drawn on the CPU by a software renderer (Mesa's llvmpipe or softpipe, or
    /// another "swrast"): every pixel costs the CPU, so a lower level is the sensible default there.
    static bool SoftwareRendered(World& world);
    /// Whether a device name (GL_RENDERER) is such a software renderer.
    static bool IsSoftwareRenderer(std::string_view rendererName);
};

}  // namespace engine
