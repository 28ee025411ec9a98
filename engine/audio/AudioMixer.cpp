/*
 * Stores named mixer parameters and turns the "Volume" one from decibels into the linear factor
 * that SoundSystem multiplies into a source's gain. Mixers join a per-World list in OnEnable, and
 * the front of that list is the default mix.
 */
#include "engine/audio/AudioMixer.h"

#include "engine/core/World.h"
#include "engine/core/ComponentList.h"

#include <cmath>

namespace engine {

ENGINE_COMPONENT(AudioMixer);

bool AudioMixer::SetFloat(std::string_view name, float value) {
    // NaN would pass through std::clamp unchanged and reach the gain.
    if (!std::isfinite(value)) return false;
    for (MixerParameter& p : exposedParameters)
        if (p.name == name) {
            p.value = name == "Volume" ? std::clamp(value, -80.0f, 20.0f) : value;
            return true;
        }
    return false;
}

bool AudioMixer::GetFloat(std::string_view name, float& value) const {
    for (const MixerParameter& p : exposedParameters)
        if (p.name == name) {
            value = p.value;
            return true;
        }
    return false;
}

// −20 dB gives 0.1 and +20 dB gives 10; the limit here also covers values written without
// SetFloat.
float AudioMixer::DecibelsToGain(float db) { return db <= -80.0f ? 0.0f : std::pow(10.0f, std::min(db, 20.0f) / 20.0f); }

float AudioMixer::gain() const {
    float db = 0;
    return GetFloat("Volume", db) ? DecibelsToGain(db) : 1.0f;
}

AudioMixer* AudioMixer::main(World& world) {
    auto& list = ComponentList<AudioMixer>::Of(world);
    return list.empty() ? nullptr : list.front();
}

void AudioMixer::OnEnable() { ComponentList<AudioMixer>::Add(world(), this); }
void AudioMixer::OnDisable() { ComponentList<AudioMixer>::Remove(world(), this); }
void AudioMixer::OnDestroy() { ComponentList<AudioMixer>::Remove(world(), this); }

}  // namespace engine
