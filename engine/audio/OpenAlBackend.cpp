/*
 * Plays clips through OpenAL by mapping integer voice ids to OpenAL sources and keeping one buffer
 * per clip. A voice is created first, then receives parameters and clips until it is destroyed; a
 * call with an unknown id does nothing or reports not playing. The device and context opened at
 * the start are owned by the backend and released last.
 */
#include "engine/audio/OpenAlBackend.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

namespace engine {

Result<std::unique_ptr<OpenAlBackend>> OpenAlBackend::Open() {
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device) return Error("no sound device could be opened");
    ALCcontext* context = alcCreateContext(device, nullptr);
    // Either step can fail, so a context that exists but could not be made current is destroyed
    // before its device is closed.
    if (!context || !alcMakeContextCurrent(context)) {
        if (context) alcDestroyContext(context);
        alcCloseDevice(device);
        return Error("the sound device refused a context");
    }
    std::unique_ptr<OpenAlBackend> b(new OpenAlBackend());
    b->device_ = device;
    b->context_ = context;
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    return b;
}

OpenAlBackend::~OpenAlBackend() {
    // Sources go before buffers, because OpenAL refuses to delete a buffer still attached to a
    // source. Both need the context, which is released only afterwards.
    for (auto& [voice, source] : sources_) {
        alSourceStop(source);
        alDeleteSources(1, &source);
    }
    for (auto& [clip, entry] : buffers_) alDeleteBuffers(1, &entry.second);
    alcMakeContextCurrent(nullptr);
    if (context_) alcDestroyContext(static_cast<ALCcontext*>(context_));
    if (device_) alcCloseDevice(static_cast<ALCdevice*>(device_));
}

int OpenAlBackend::CreateVoice() {
    ALuint s = 0;
    alGenSources(1, &s);
    if (alGetError() != AL_NO_ERROR) return -1;
    const int id = nextVoice_++;
    sources_[id] = s;
    return id;
}

void OpenAlBackend::DestroyVoice(int voice) {
    auto it = sources_.find(voice);
    if (it == sources_.end()) return;
    alSourceStop(it->second);
    alDeleteSources(1, &it->second);
    sources_.erase(it);
}

unsigned OpenAlBackend::BufferFor(const std::shared_ptr<const AudioClip>& clip) {
    // The cache is keyed by the clip's address. Each entry also holds the shared pointer, so the
    // address cannot be reused by another clip while its buffer is cached.
    auto it = buffers_.find(clip.get());
    if (it != buffers_.end()) return it->second.second;
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, clip->channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, clip->samples.data(),
                 ALsizei(clip->samples.size() * sizeof(int16_t)), clip->sampleRate);
    buffers_[clip.get()] = {clip, buffer};
    return buffer;
}

void OpenAlBackend::Play(int voice, std::shared_ptr<const AudioClip> clip) {
    auto it = sources_.find(voice);
    if (it == sources_.end() || !clip || clip->frames() == 0) return;
    const ALuint s = it->second;
    // OpenAL rejects a new AL_BUFFER on a playing or paused source, so it is stopped first. This
    // also makes the same clip start over.
    alSourceStop(s);
    alSourcei(s, AL_BUFFER, ALint(BufferFor(clip)));
    alSourcePlay(s);
}

void OpenAlBackend::Stop(int voice) {
    auto it = sources_.find(voice);
    if (it != sources_.end()) alSourceStop(it->second);
}

bool OpenAlBackend::IsPlaying(int voice) const {
    auto it = sources_.find(voice);
    if (it == sources_.end()) return false;
    ALint state = 0;
    alGetSourcei(it->second, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

void OpenAlBackend::SetPaused(bool paused) {
    // A second pause in a row would clear pausedSources_ and find nothing playing, leaving nothing
    // to resume.
    if (paused == paused_) return;
    paused_ = paused;
    auto* device = static_cast<ALCdevice*>(device_);
    // Pausing the device stops its mixer too (no sound and no CPU while in the background).
    if (device && alcIsExtensionPresent(device, "ALC_SOFT_pause_device")) {
        auto call = reinterpret_cast<LPALCDEVICEPAUSESOFT>(
            alcGetProcAddress(device, paused ? "alcDevicePauseSOFT" : "alcDeviceResumeSOFT"));
        if (call) {
            call(device);
            return;
        }
    }
    if (paused) {
        pausedSources_.clear();
        for (auto& [voice, source] : sources_) {
            ALint state = 0;
            alGetSourcei(source, AL_SOURCE_STATE, &state);
            // Sources that were already stopped are not recorded, so resuming does not start them.
            if (state != AL_PLAYING) continue;
            alSourcePause(source);
            pausedSources_.push_back(source);
        }
    } else {
        // A voice may have been destroyed during the pause, so its source is checked before it is
        // played.
        for (unsigned source : pausedSources_)
            if (alIsSource(source)) alSourcePlay(source);
        pausedSources_.clear();
    }
}

void OpenAlBackend::SetParams(int voice, const VoiceParams& p) {
    auto it = sources_.find(voice);
    if (it == sources_.end()) return;
    const ALuint s = it->second;
    // OpenAL accepts no negative gain and needs a pitch above zero, so both are limited here.
    alSourcef(s, AL_GAIN, std::max(0.0f, p.gain));
    alSourcef(s, AL_PITCH, std::clamp(p.pitch, 0.01f, 8.0f));
    alSourcei(s, AL_LOOPING, p.loop ? AL_TRUE : AL_FALSE);
    if (p.spatial) {
        alSourcei(s, AL_SOURCE_RELATIVE, AL_FALSE);
        alSource3f(s, AL_POSITION, p.position.x, p.position.y, -p.position.z);
        alSourcef(s, AL_REFERENCE_DISTANCE, std::max(0.01f, p.minDistance));
        // Keeps the maximum from falling below the minimum: 5 and 2 give 5. With the inverse model
        // and rolloff 1, a minimum of 2 means full gain at 2 m and half at 4 m.
        alSourcef(s, AL_MAX_DISTANCE, std::max(p.minDistance, p.maxDistance));
        alSourcef(s, AL_ROLLOFF_FACTOR, 1.0f);
    } else {
        // A position of zero relative to the listener, with no rolloff, keeps the level
        // independent of where the object is.
        alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(s, AL_POSITION, 0, 0, 0);
        alSourcef(s, AL_ROLLOFF_FACTOR, 0.0f);
    }
}

void OpenAlBackend::SetListener(Vector3 position, Vector3 forward, Vector3 up) {
    alListener3f(AL_POSITION, position.x, position.y, -position.z);
    const ALfloat orientation[6] = {forward.x, forward.y, -forward.z, up.x, up.y, -up.z};
    alListenerfv(AL_ORIENTATION, orientation);
}

}  // namespace engine
