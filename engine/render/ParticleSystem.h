#pragma once
#include "engine/core/Component.h"

#include <random>
#include <vector>

namespace engine {

// Simple particles (sparks, dust): small glowing cubes thrown from the object's position along its forward
// direction within a cone, pulled by gravity, fading from startColor to endColor over their lifetime.
// Particles live in world space, so they stay behind when the emitter moves on.
class ParticleSystem : public Component {
public:
    bool playOnStart = false;          ///< starts emitting at start
    bool looping = true;               ///< keeps emitting until stopped (else one `duration`)
    float duration = 1;                ///< seconds of one emission cycle
    float rate = 40;                   ///< particles per second while emitting
    int burst = 0;                     ///< particles thrown at once on Play
    float lifetime = 0.6f;             ///< seconds each particle lives
    float speed = 4;                   ///< initial speed (m/s)
    float spread = 25;                 ///< half-angle of the emission cone (deg)
    float gravity = 9.81f;             ///< downward acceleration (m/s²)
    float size = 0.05f;                ///< edge length (m), shrinking to 0 at the end of life
    Color startColor{1.0f, 0.8f, 0.3f, 1};
    Color endColor{1.0f, 0.2f, 0.0f, 1};
    float glow = 2;                    ///< emission multiplier on the colour
    int maxParticles = 300;            ///< cap on living particles

    /// Starts emitting (restarting the cycle); particles already alive keep flying.
    void Play();
    /// Stops emitting; living particles finish their lives unless `clear` removes them at once.
    void Stop(bool clear = false);
    /// True while emitting or while particles are alive.
    bool isPlaying() const { return emitting_ || !particles_.empty(); }
    /// True while new particles are being emitted.
    bool isEmitting() const { return emitting_; }
    int particleCount() const { return int(particles_.size()); }
    /// Throws n particles now.
    void Emit(int n);

    struct Particle { Vector3 position, velocity; float age, life; };
    const std::vector<Particle>& particles() const { return particles_; }

    void OnStart() override;
    void OnFrame() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    static void Fields(FieldList<ParticleSystem>& f) {
        f("playOnStart", &ParticleSystem::playOnStart);
        f("looping", &ParticleSystem::looping);
        f("duration", &ParticleSystem::duration);
        f("rate", &ParticleSystem::rate);
        f("burst", &ParticleSystem::burst);
        f("lifetime", &ParticleSystem::lifetime);
        f("speed", &ParticleSystem::speed);
        f("spread", &ParticleSystem::spread);
        f("gravity", &ParticleSystem::gravity);
        f("size", &ParticleSystem::size);
        f("startColor", &ParticleSystem::startColor);
        f("endColor", &ParticleSystem::endColor);
        f("glow", &ParticleSystem::glow);
        f("maxParticles", &ParticleSystem::maxParticles);
    }

private:
    std::vector<Particle> particles_;
    bool emitting_ = false;
    float cycleTime_ = 0;
    float toEmit_ = 0;
    std::minstd_rand rng_{12345};
};

}  // namespace engine
