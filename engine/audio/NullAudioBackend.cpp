/*
 * Mixes voices in software without a device, so playback advances and ends as it would with one.
 * Update turns elapsed time into a whole number of output frames and moves each playing voice's
 * cursor by that many steps. When recording is on, the same loop also adds the voices into one
 * mono buffer.
 */
#include "engine/audio/AudioBackend.h"

#include <cmath>

namespace engine {

int NullAudioBackend::CreateVoice() {
    // Freed slots are reused, so a voice number may come back for another owner after
    // DestroyVoice.
    for (size_t i = 0; i < voices_.size(); ++i)
        if (!voices_[i].used) {
            voices_[i] = Voice{};
            voices_[i].used = true;
            return int(i);
        }
    voices_.push_back(Voice{});
    voices_.back().used = true;
    return int(voices_.size() - 1);
}

void NullAudioBackend::DestroyVoice(int v) {
    if (v >= 0 && size_t(v) < voices_.size()) voices_[size_t(v)] = Voice{};
}

void NullAudioBackend::Play(int v, std::shared_ptr<const AudioClip> clip) {
    if (v < 0 || size_t(v) >= voices_.size() || !clip || clip->frames() == 0) return;
    Voice& voice = voices_[size_t(v)];
    voice.clip = std::move(clip);
    voice.cursor = 0;
    voice.playing = true;
}

void NullAudioBackend::Stop(int v) {
    if (v >= 0 && size_t(v) < voices_.size()) voices_[size_t(v)].playing = false;
}

bool NullAudioBackend::IsPlaying(int v) const { return v >= 0 && size_t(v) < voices_.size() && voices_[size_t(v)].playing; }

void NullAudioBackend::SetParams(int v, const VoiceParams& p) {
    if (v >= 0 && size_t(v) < voices_.size()) voices_[size_t(v)].params = p;
}

void NullAudioBackend::SetListener(Vector3 position, Vector3, Vector3) { listener_ = position; }

void NullAudioBackend::Update(float seconds) {
    // The fraction of a frame is carried over so that rounding does not drift: at 22050 Hz, two
    // updates of 0.01 s give 220 and then 221 frames.
    carry_ += double(seconds) * sampleRate;
    const int frames = int(carry_);
    carry_ -= frames;
    if (frames <= 0) return;
    const size_t start = recorded.size();
    if (recording) recorded.resize(start + size_t(frames), 0.0f);
    for (Voice& v : voices_) {
        if (!v.playing || !v.clip) continue;
        float gain = v.params.gain;
        if (v.params.spatial) {
            // Inverse distance, clamped between the near and far distances (as the device backend does).
            const float d = std::clamp((v.params.position - listener_).Magnitude(), v.params.minDistance, std::max(v.params.minDistance, v.params.maxDistance));
            // With a near distance of 2 m, a voice 8 m away plays at a quarter of its gain.
            gain *= v.params.minDistance / std::max(d, 1e-3f);
        }
        const AudioClip& c = *v.clip;
        // Clip frames per output frame: a 22050 Hz clip mixed at 44100 Hz with pitch 1 moves 0.5 a
        // step, so each clip frame is used twice.
        const double step = double(c.sampleRate) / sampleRate * std::max(0.01f, v.params.pitch);
        const int clipFrames = c.frames();
        for (int i = 0; i < frames; ++i) {
            if (v.cursor >= clipFrames) {
                if (!v.params.loop) {
                    v.playing = false;
                    break;
                }
                // The remainder is kept instead of restarting at 0, so a loop stays in time when
                // the step overshoots the end.
                v.cursor = std::fmod(v.cursor, double(clipFrames));
            }
            if (recording) {
                const size_t at = size_t(v.cursor) * size_t(c.channels);
                float s = 0;
                for (int ch = 0; ch < c.channels; ++ch) s += c.samples[at + size_t(ch)] / 32768.0f;
                // Channels are averaged down to mono and added to what earlier voices wrote.
                recorded[start + size_t(i)] += s / float(c.channels) * gain;
            }
            v.cursor += step;
        }
        // Ends a voice in the same update that used up its last frame, not one update later.
        if (!v.params.loop && v.cursor >= clipFrames) v.playing = false;
    }
}

}  // namespace engine
