#pragma once
#include <vector>

#include "engine/core/World.h"

namespace engine {

class Animator;
class Rig;

/// Poses every enabled animator, then evaluates every enabled rig, once per frame in the animation slot
/// (after routines, before the after-animation hook). Components register themselves while enabled.
class AnimationSystem : public WorldSystem {
public:
    /// The system of `world`, created on first use.
    static AnimationSystem& Of(World& world);

    void OnAnimate(float dt) override;
    int order() const override { return 0; }

    void Add(Animator* animator);
    void Remove(Animator* animator);
    void Add(Rig* rig);
    void Remove(Rig* rig);

    /// Animators evaluated last frame (for tests and diagnostics).
    int animatedLastFrame() const { return animatedLastFrame_; }

private:
    std::vector<Animator*> animators_;
    std::vector<Rig*> rigs_;
    int animatedLastFrame_ = 0;
};

}  // namespace engine
