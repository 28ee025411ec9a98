/*
 * Spawns, moves and expires one emitter's particles. Play and OnFrame both create particles
 * through Emit, which stops at maxParticles; OnFrame then ages and moves the whole list and erases
 * the expired ones. Enabling lists the component in the World's ComponentList, where the frame
 * builder finds it; disabling takes it out, drops its particles and ends emission, which OnEnable
 * does not restart.
 */
#include "engine/render/ParticleSystem.h"

#include "engine/core/World.h"
#include "engine/core/ComponentList.h"

#include <cmath>

namespace engine {

ENGINE_COMPONENT(ParticleSystem);

void ParticleSystem::Play() {
    emitting_ = true;
    cycleTime_ = 0;
    toEmit_ = 0;
    if (burst > 0) Emit(burst);
}

void ParticleSystem::Stop(bool clear) {
    emitting_ = false;
    if (clear) particles_.clear();
}

void ParticleSystem::Emit(int n) {
    // Own generator: particles must not shift the World's random sequence that game logic relies on.
    auto range = [this](float lo, float hi) { return lo + (hi - lo) * float(rng_() % 10001u) / 10000.0f; };
    const Vector3 origin = transform().position();
    const Quaternion rot = transform().rotation();
    for (int i = 0; i < n && int(particles_.size()) < maxParticles; ++i) {
        // A direction inside the cone around forward.
        const float tilt = range(0.0f, spread);
        const float around = range(0.0f, 360.0f);
        const Vector3 dir = rot * (Quaternion::Euler(0, 0, around) * (Quaternion::Euler(tilt, 0, 0) * Vector3::forward()));
        const float s = speed * range(0.6f, 1.0f);
        particles_.push_back(Particle{origin, dir * s, 0.0f, lifetime * range(0.7f, 1.0f)});
    }
}

void ParticleSystem::OnStart() {
    if (playOnStart) Play();
}

void ParticleSystem::OnFrame() {
    const float dt = world().time().deltaTime;
    if (emitting_) {
        toEmit_ += rate * dt;
        const int n = int(toEmit_);
        // The fraction of a particle carries over, so low rates still add up: at rate 40 and a
        // 0.016 s frame, 0.64 emits none, then 1.28 emits one and keeps 0.28.
        toEmit_ -= float(n);
        Emit(n);
        cycleTime_ += dt;
        if (!looping && cycleTime_ >= duration) emitting_ = false;
    }
    for (Particle& p : particles_) {
        p.age += dt;
        p.velocity.y -= gravity * dt;
        p.position += p.velocity * dt;
    }
    // Runs after ageing, so a particle that reaches its life this frame is gone before anyone
    // reads the list.
    std::erase_if(particles_, [](const Particle& p) { return p.age >= p.life; });
}

void ParticleSystem::OnEnable() { ComponentList<ParticleSystem>::Add(world(), this); }
void ParticleSystem::OnDisable() {
    ComponentList<ParticleSystem>::Remove(world(), this);
    particles_.clear();
    emitting_ = false;
}
void ParticleSystem::OnDestroy() { ComponentList<ParticleSystem>::Remove(world(), this); }

}  // namespace engine
