/*
 * Runs the constraints of a rig one after another, each scaled by the rig's own weight.
 * Constraints write directly to transforms, so a later one sees the results of those before it.
 */
#include "engine/anim/Rig.h"

#include "engine/anim/AnimationSystem.h"
#include "engine/anim/RigConstraint.h"
#include "engine/core/Component.h"

namespace engine {

void WeightedTransform::Fields(FieldList<WeightedTransform>& f) {
    f("object", &WeightedTransform::object);
    f("weight", &WeightedTransform::weight);
}

void Rig::Fields(FieldList<Rig>& f) { f("weight", &Rig::weight); }

void Rig::Evaluate() {
    float rigWeight = math::Clamp01(weight);
    if (rigWeight <= 0) return;
    for (RigConstraint* c : GetComponentsInChildren<RigConstraint>()) {
        if (!c->isActiveAndEnabled()) continue;
        // Both factors are clamped before multiplying: a rig at 0.5 with a constraint set to 2
        // gives 0.5, not 1.
        float w = rigWeight * math::Clamp01(c->weight);
        if (w > 0) c->Evaluate(w);
    }
}

void Rig::OnEnable() { AnimationSystem::Of(world()).Add(this); }
void Rig::OnDisable() { AnimationSystem::Of(world()).Remove(this); }
void Rig::OnDestroy() { AnimationSystem::Of(world()).Remove(this); }

ENGINE_COMPONENT(Rig);

}  // namespace engine
