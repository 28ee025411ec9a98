/*
 * Turns a quality level into its fixed set of values and keeps the chosen level per World. The
 * overloads without a World use the current one; when there is none, the setter does nothing and
 * the getter returns 0.
 */
#include "engine/render/QualitySettings.h"

#include "engine/core/World.h"
#include "engine/core/WorldLocal.h"

#include <algorithm>

namespace engine {

namespace {
WorldLocal<int> currentLevel(0);
}

QualityLevel QualitySettings::Level(int level) {
    // The clamp makes 7 act as level 2 and -1 as level 0.
    switch (std::clamp(level, 0, levelCount - 1)) {
        case 0: return QualityLevel{2048, 1.0f, 1, 70.0f};
        case 1: return QualityLevel{1024, 0.8f, 1, 55.0f};
        default: return QualityLevel{512, 0.6f, 0, 40.0f};
    }
}

void QualitySettings::SetQualityLevel(World& world, int level) { currentLevel.get(world) = std::clamp(level, 0, levelCount - 1); }
int QualitySettings::GetQualityLevel(World& world) { return currentLevel.get(world); }
void QualitySettings::SetQualityLevel(int level) {
    if (World* w = World::Current()) SetQualityLevel(*w, level);
}
int QualitySettings::GetQualityLevel() {
    World* w = World::Current();
    return w ? GetQualityLevel(*w) : 0;
}

}  // namespace engine
