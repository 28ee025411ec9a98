#pragma once
#include "engine/audio/AudioClip.h"
#include "engine/core/Math.h"

#include <memory>
#include <vector>

namespace engine {

/// Everything a voice plays with, set every frame from its audio source.
struct VoiceParams {
    float gain = 1;              ///< linear volume including the mixer
    float pitch = 1;             ///< playback rate (1 = as recorded)
    bool loop = false;
    bool spatial = true;         ///< positioned in the world (false = plain stereo, no distance)
    Vector3 position;            ///< world position (m)
    float minDistance = 1;       ///< full volume up to this distance (m)
    float maxDistance = 200;     ///< no further attenuation beyond this distance (m)
};

// Where sound goes: OpenAL Soft, or the null mixer. Voices are numbered by the backend.
class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    virtual int CreateVoice() = 0;
    virtual void DestroyVoice(int voice) = 0;
    /// Starts the clip from its beginning.
    virtual void Play(int voice, std::shared_ptr<const AudioClip> clip) = 0;
    virtual void Stop(int voice) = 0;
    virtual bool IsPlaying(int voice) const = 0;
    virtual void SetParams(int voice, const VoiceParams& params) = 0;
    /// The listener's pose (world, left-handed).
    virtual void SetListener(Vector3 position, Vector3 forward, Vector3 up) = 0;
    /// Advances by `seconds` of real time (the null mixer mixes that much; OpenAL plays on its own).
    virtual void Update(float seconds) = 0;
    /// Holds every voice where it is while the app is in the background (the null mixer holds still anyway: it
    /// is not advanced then).
    virtual void SetPaused(bool /*paused*/) {}
    virtual const char* name() const = 0;
};

// The headless mixer: plays voices in software against the frame clock, so sources start, loop and end as
// they would on a device; with `recording` on it keeps the mixed mono output for tests.
class NullAudioBackend : public AudioBackend {
public:
    static constexpr int sampleRate = 22050;
    bool recording = false;           ///< keep the mixed output in `recorded`
    std::vector<float> recorded;      ///< mono output, one value per frame at sampleRate

    int CreateVoice() override;
    void DestroyVoice(int voice) override;
    void Play(int voice, std::shared_ptr<const AudioClip> clip) override;
    void Stop(int voice) override;
    bool IsPlaying(int voice) const override;
    void SetParams(int voice, const VoiceParams& params) override;
    void SetListener(Vector3 position, Vector3 forward, Vector3 up) override;
    void Update(float seconds) override;
    const char* name() const override { return "null"; }

private:
    struct Voice {
        bool used = false, playing = false;
        std::shared_ptr<const AudioClip> clip;
        double cursor = 0;  // in clip frames
        VoiceParams params;
    };
    std::vector<Voice> voices_;
    Vector3 listener_;
    double carry_ = 0;
};

}  // namespace engine
