#include "engine/anim/AnimationSystem.h"

#include <algorithm>
#include <memory>

#include "engine/anim/Animator.h"
#include "engine/anim/Rig.h"

namespace engine {

// Every World gets its animation system when it is made: adding one lazily from a hook would change the
// World's system list while the frame walks it.
[[maybe_unused]] static const bool registered = [] {
    World::AddDefaultSystem([](World& w) { w.AddSystem(std::make_unique<AnimationSystem>()); });
    return true;
}();

AnimationSystem& AnimationSystem::Of(World& world) {
    if (AnimationSystem* s = world.GetSystem<AnimationSystem>()) return *s;
    auto system = std::make_unique<AnimationSystem>();
    AnimationSystem* raw = system.get();
    world.AddSystem(std::move(system));
    return *raw;
}

void AnimationSystem::OnAnimate(float dt) {
    // Copies: a hook run from here may enable or disable others.
    std::vector<Animator*> animators = animators_;
    animatedLastFrame_ = 0;
    for (Animator* a : animators) {
        if (std::find(animators_.begin(), animators_.end(), a) == animators_.end()) continue;
        if (!a->isActiveAndEnabled()) continue;
        a->Evaluate(dt);
        ++animatedLastFrame_;
    }
    std::vector<Rig*> rigs = rigs_;
    for (Rig* r : rigs) {
        if (std::find(rigs_.begin(), rigs_.end(), r) == rigs_.end()) continue;
        if (r->isActiveAndEnabled()) r->Evaluate();
    }
}

template <class T> static void AddOnce(std::vector<T*>& list, T* item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}
template <class T> static void RemoveAll(std::vector<T*>& list, T* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

void AnimationSystem::Add(Animator* animator) { AddOnce(animators_, animator); }
void AnimationSystem::Remove(Animator* animator) { RemoveAll(animators_, animator); }
void AnimationSystem::Add(Rig* rig) { AddOnce(rigs_, rig); }
void AnimationSystem::Remove(Rig* rig) { RemoveAll(rigs_, rig); }

}  // namespace engine
