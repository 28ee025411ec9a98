/*
 * Keeps a quality level and a table of three levels for each World, starting at level 0 with the
 * built-in values. Every level number is clamped before it is stored or used as an index, and
 * tables supplied by content are brought into range on the way in, so readers use the values
 * unchecked. The overloads without a World forward to the one running now.
 */
#include "engine/render/QualitySettings.h"

#include "engine/core/World.h"
#include "engine/core/WorldLocal.h"
#include "engine/render/RenderSystem.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace engine {

namespace {
struct State {
    int level = 0;
    std::array<QualityLevel, QualitySettings::levelCount> table{QualitySettings::Level(0), QualitySettings::Level(1),
                                                                 QualitySettings::Level(2)};
};
WorldLocal<State> state;

// The fog share stops at 0.99 because RenderSystem::BuildFrame takes log(1 - share), which is
// infinite at 1; the draw distance stays at least 1 because it divides there.
QualityLevel Sane(QualityLevel q) {
    q.shadowResolution = std::clamp(q.shadowResolution, 64, 8192);
    q.renderScale = std::clamp(q.renderScale, 0.25f, 1.0f);
    q.shadowFilterRadius = std::clamp(q.shadowFilterRadius, 0, 4);
    q.shadowDistance = std::max(q.shadowDistance, 1.0f);
    q.msaaSamples = std::clamp(q.msaaSamples, 0, 16);
    q.drawDistance = std::max(q.drawDistance, 1.0f);
    q.lodPixels = std::max(q.lodPixels, 0.0f);
    q.lodSwitchPixels = std::max(q.lodSwitchPixels, 0.0f);
    q.fogAtDrawDistance = std::clamp(q.fogAtDrawDistance, 0.0f, 0.99f);
    return q;
}
}  // namespace

QualityLevel QualitySettings::Level(int level) {
    QualityLevel q;
    switch (std::clamp(level, 0, levelCount - 1)) {
        // These lists fill QualityLevel in the order its fields are declared, so reordering the
        // fields there means reordering the values here.
        case 0: q = QualityLevel{2048, 1.0f, 1, 70.0f, 4, 800.0f, 1.5f, 60.0f, 0.0f}; break;
        case 1: q = QualityLevel{1024, 0.8f, 1, 55.0f, 2, 450.0f, 2.5f, 90.0f, 0.9f}; break;
        default: q = QualityLevel{512, 0.6f, 0, 40.0f, 0, 300.0f, 4.0f, 140.0f, 0.9f}; break;
    }
    return q;
}

QualityLevel QualitySettings::Level(World& world, int level) {
    return state.get(world).table[size_t(std::clamp(level, 0, levelCount - 1))];
}

QualityLevel QualitySettings::Current(World& world) { return Level(world, GetQualityLevel(world)); }

void QualitySettings::SetLevels(World& world, const std::vector<QualityLevel>& levels) {
    auto& table = state.get(world).table;
    // Levels beyond the list return to the built-in values even if an earlier call had replaced
    // them: a list of one entry sets level 0 and resets levels 1 and 2.
    for (size_t i = 0; i < table.size(); ++i) table[i] = i < levels.size() ? Sane(levels[i]) : Level(int(i));
}

bool QualitySettings::IsSoftwareRenderer(std::string_view rendererName) {
    std::string name(rendererName);
    // The cast matters because tolower is undefined for negative values, which a plain char may
    // hold.
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* software : {"llvmpipe", "softpipe", "swrast", "software rasterizer"})
        if (name.find(software) != std::string::npos) return true;
    return false;
}

bool QualitySettings::SoftwareRendered(World& world) {
    RenderSystem* render = RenderSystem::Of(world);
    return render && render->hasDisplay() && IsSoftwareRenderer(render->backend().rendererName());
}

void QualitySettings::SetQualityLevel(World& world, int level) { state.get(world).level = std::clamp(level, 0, levelCount - 1); }
int QualitySettings::GetQualityLevel(World& world) { return state.get(world).level; }
void QualitySettings::SetQualityLevel(int level) {
    if (World* w = World::Current()) SetQualityLevel(*w, level);
}
int QualitySettings::GetQualityLevel() {
    World* w = World::Current();
    // Without a running World this reports 0, and the matching setter does nothing.
    return w ? GetQualityLevel(*w) : 0;
}

}  // namespace engine
