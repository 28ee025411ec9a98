#pragma once
#include "engine/render/RenderBackend.h"

namespace engine {

class World;

// The three graphics quality levels: 0 high, 1 medium, 2 low. They differ in shadow map resolution, shadow
// softness and the resolution the 3-D scene is drawn at. The level belongs to a World.
class QualitySettings {
public:
    static constexpr int levelCount = 3;
    /// Switches the World running now to a level (clamped to 0..2); takes effect on the next frame.
    static void SetQualityLevel(int level);
    static int GetQualityLevel();
    static void SetQualityLevel(World& world, int level);
    static int GetQualityLevel(World& world);
    /// The values of a level (clamped to 0..2).
    static QualityLevel Level(int level);
};

}  // namespace engine
