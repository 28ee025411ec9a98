/*
 * On a peer that does not own the object, OnStart destroys the listed components first and then
 * the listed objects, skipping empty references; the owner returns before either loop.
 */
#include "RemoveComponents.h"

#include "engine/core/World.h"

void RemoveComponents::Fields(engine::FieldList<RemoveComponents>& f) {
    f("components", &RemoveComponents::components);
    f("objects", &RemoveComponents::objects);
}

void RemoveComponents::OnStart() {
    if (IsOwner()) return;
    for (auto& c : components)
        if (engine::Component* component = c.get()) world().Destroy(*component);
    for (auto& o : objects)
        if (engine::SceneObject* object = o.get()) world().Destroy(*object);
}

ENGINE_COMPONENT(RemoveComponents);
