/*
 * Registers a world's Environment components in a list as they are switched on and takes them out
 * again when disabled or destroyed; main() hands out the front entry.
 */
#include "engine/render/Environment.h"

#include "engine/core/World.h"
#include "engine/core/ComponentList.h"

namespace engine {

ENGINE_COMPONENT(Environment);

Environment* Environment::main(World& world) {
    auto& list = ComponentList<Environment>::Of(world);
    return list.empty() ? nullptr : list.front();
}

void Environment::OnEnable() { ComponentList<Environment>::Add(world(), this); }
void Environment::OnDisable() { ComponentList<Environment>::Remove(world(), this); }
void Environment::OnDestroy() { ComponentList<Environment>::Remove(world(), this); }

}  // namespace engine
