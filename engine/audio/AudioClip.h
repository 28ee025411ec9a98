#pragma once
#include "engine/core/Result.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Sampled sound: 16-bit PCM, one or two interleaved channels. Clips are made at build time by the content
// tool (content/sounds/sounds.json) and loaded by name.
class AudioClip {
public:
    std::string name;
    int sampleRate = 22050;          ///< frames per second
    int channels = 1;                ///< 1 mono, 2 stereo (interleaved)
    std::vector<int16_t> samples;    ///< frames × channels values

    int frames() const { return channels > 0 ? int(samples.size() / size_t(channels)) : 0; }
    /// Length in seconds.
    float length() const { return sampleRate > 0 ? float(frames()) / float(sampleRate) : 0.0f; }

    /// Decodes a WAV file (PCM 8/16-bit or 32-bit float, mono or stereo); an error says what is wrong with it.
    static Result<AudioClip> FromWav(std::span<const uint8_t> bytes, std::string name = "");
    static Result<AudioClip> ReadWav(const std::filesystem::path& path);
    /// A clip by name ("engine_idle"), loaded from the generated sounds once and then shared.
    static Result<std::shared_ptr<const AudioClip>> Load(std::string_view name);
    /// Folder the named clips are read from (RL_SOUND_DIR overrides it).
    static std::filesystem::path Directory();
};

}  // namespace engine
