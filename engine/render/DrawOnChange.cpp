/*
 * Keeps each world's enabled DrawOnChange components in a list that OnEnable joins and OnDisable
 * or OnDestroy leaves, so main() only has to take the front entry.
 */
#include "engine/render/DrawOnChange.h"

#include "engine/core/ComponentList.h"
#include "engine/core/World.h"

namespace engine {

ENGINE_COMPONENT(DrawOnChange);

DrawOnChange* DrawOnChange::main(World& world) {
    auto& list = ComponentList<DrawOnChange>::Of(world);
    return list.empty() ? nullptr : list.front();
}

void DrawOnChange::OnEnable() { ComponentList<DrawOnChange>::Add(world(), this); }
void DrawOnChange::OnDisable() { ComponentList<DrawOnChange>::Remove(world(), this); }
void DrawOnChange::OnDestroy() { ComponentList<DrawOnChange>::Remove(world(), this); }

}  // namespace engine
