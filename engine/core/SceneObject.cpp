/*
 * Ties a SceneObject to its World: activation is delegated to it, and a new component has its
 * back-pointer and its place in the list before the World hears of it.
 */
#include "engine/core/SceneObject.h"

#include "engine/core/Component.h"
#include "engine/core/World.h"

namespace engine {

SceneObject::SceneObject(World& world, std::string n) : name(std::move(n)), world_(&world), transform_(this) {}

SceneObject::~SceneObject() {
    transform_.Die();
}

void SceneObject::SetActive(bool active) { world_->SetObjectActive(*this, active); }

void SceneObject::Attach(std::unique_ptr<Component> c) {
    Component& ref = *c;
    ref.object_ = this;
    components_.push_back(std::move(c));
    world_->OnComponentAttached(ref);
}

}  // namespace engine
