#pragma once
#include <string>

#include "engine/audio/AudioSource.h"
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/render/ParticleSystem.h"

// On a trigger volume of the vehicle or the rider: scrapes and throws sparks while the volume overlaps the ground.
class ColliderSound : public engine::Component {
public:
    std::string groundSound;                              ///< the scrape clip
    engine::Ref<engine::ParticleSystem> particleSystem;   ///< the sparks
    engine::Ref<engine::AudioSource> audioSource;         ///< the audio source on this object; set at start
    bool isTouchingGround = false;                        ///< a "Ground" trigger was entered and not yet left

    void OnStart() override;
    void OnTriggerEnter(engine::Collider& other) override;
    void OnTriggerExit(engine::Collider& other) override;
    /// A volume switched off (a rider back on the vehicle) leaves the ground without an exit report.
    void OnDisable() override;

    static void Fields(engine::FieldList<ColliderSound>& f);

private:
    void Leave();
};
