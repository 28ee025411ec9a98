#pragma once
#include "engine/core/Component.h"

#include <string>
#include <string_view>
#include <vector>

namespace engine {

/// A named value a mixer exposes to the game ("Volume", in decibels).
struct MixerParameter {
    std::string name;
    float value = 0;
    static void Fields(FieldList<MixerParameter>& f) {
        f("name", &MixerParameter::name);
        f("value", &MixerParameter::value);
    }
};

// The mix every audio source passes through (a source's `output`, else the scene's first mixer). Its "Volume"
// parameter is the master volume in decibels: 0 dB unchanged, −80 dB and below silent, at most +20 dB.
class AudioMixer : public Component {
public:
    std::vector<MixerParameter> exposedParameters{{"Volume", 0.0f}};   ///< parameters the game may set

    /// Sets an exposed parameter; false (changing nothing) for a name the mixer does not expose.
    bool SetFloat(std::string_view name, float value);
    /// Reads an exposed parameter into value; false for an unknown name.
    bool GetFloat(std::string_view name, float& value) const;
    /// Linear gain of the "Volume" parameter.
    float gain() const;
    /// Linear gain of a level in decibels (−80 dB and below give 0).
    static float DecibelsToGain(float db);

    /// The scene's first mixer, or null.
    static AudioMixer* main(World& world);
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    static void Fields(FieldList<AudioMixer>& f) { f("exposedParameters", &AudioMixer::exposedParameters); }
};

}  // namespace engine
