#pragma once
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioMixer.h"
#include "engine/core/Component.h"

#include <memory>
#include <string>

namespace engine {


// Plays a clip from its object's position. Volume, pitch, loop and position are applied every frame, so
// they may change while playing. Without a sound system in the World it still keeps time, so is-playing
// reads the same with or without a device.
class AudioSource : public Component {
public:
    std::string clip;             ///< clip name (see AudioClip::Load); "" = nothing to play
    bool playOnStart = false;     ///< plays at start
    bool loop = false;            ///< starts over at the end
    float volume = 1;             ///< 0..1
    float pitch = 1;              ///< playback rate
    float spatialBlend = 1;       ///< 0 plain stereo, 1 positioned in the world (≥ 0.5 counts as positioned)
    float minDistance = 2;        ///< full volume within this distance (m)
    float maxDistance = 150;      ///< no further fading beyond this distance (m)
    Ref<AudioMixer> output;       ///< the mixer this source plays through (none = the scene's first mixer)

    /// Starts the clip from the beginning (restarting it if playing). A missing clip logs an error once.
    void Play();
    void Stop();
    bool isPlaying() const;
    /// Changes the clip; a playing source stops.
    void SetClip(std::string name);

    void OnStart() override;
    void OnFrame() override;
    void OnDisable() override;
    void OnDestroy() override;

    static void Fields(FieldList<AudioSource>& f) {
        f("clip", &AudioSource::clip);
        f("playOnStart", &AudioSource::playOnStart);
        f("loop", &AudioSource::loop);
        f("volume", &AudioSource::volume);
        f("pitch", &AudioSource::pitch);
        f("spatialBlend", &AudioSource::spatialBlend);
        f("minDistance", &AudioSource::minDistance);
        f("maxDistance", &AudioSource::maxDistance);
        f("output", &AudioSource::output);
    }

private:
    friend class SoundSystem;
    std::shared_ptr<const AudioClip> Resolve();
    std::shared_ptr<const AudioClip> loaded_;
    std::string loadedName_;
    bool warned_ = false;
    int voice_ = -1;                  // backend voice while a sound system exists
    bool virtualPlaying_ = false;     // without a sound system: playing by the clock
    double virtualTime_ = 0;
};

}  // namespace engine
