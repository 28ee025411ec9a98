/*
 * Keeps enabled lights in their world's component list, so main returns whichever is at the list's
 * front, or null when the list is empty.
 */
#include "engine/render/Light.h"

#include "engine/core/World.h"
#include "engine/core/ComponentList.h"

namespace engine {

ENGINE_COMPONENT(Light);

Light* Light::main(World& world) {
    auto& lights = ComponentList<Light>::Of(world);
    return lights.empty() ? nullptr : lights.front();
}

void Light::OnEnable() { ComponentList<Light>::Add(world(), this); }
void Light::OnDisable() { ComponentList<Light>::Remove(world(), this); }
void Light::OnDestroy() { ComponentList<Light>::Remove(world(), this); }

}  // namespace engine
