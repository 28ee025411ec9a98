// Content names of the physics components (templates describe bodies, colliders, materials and joints).
#include "engine/physics/Collider.h"
#include "engine/physics/ConfigurableJoint.h"
#include "engine/physics/PhysicsMaterial.h"
#include "engine/physics/Rigidbody.h"

ENGINE_COMPONENT(engine::Rigidbody);
ENGINE_COMPONENT(engine::BoxCollider);
ENGINE_COMPONENT(engine::SphereCollider);
ENGINE_COMPONENT(engine::PhysicsMaterial);
ENGINE_COMPONENT(engine::ConfigurableJoint);
