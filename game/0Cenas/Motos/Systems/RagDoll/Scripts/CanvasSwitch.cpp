/*
 * Finds the component by searching the world on each call, without caching the result.
 */
#include "game/0Cenas/Motos/Systems/RagDoll/Scripts/CanvasSwitch.h"

#include "engine/core/World.h"

CanvasSwitch* CanvasSwitch::Find(engine::World& world) { return world.FindObjectOfType<CanvasSwitch>(true); }

ENGINE_COMPONENT(CanvasSwitch);
