/*
 * Connects audio sources to a backend. A source gets its voice at its first Play and joins the
 * World's list, and the frame pass then re-applies the settings of listed sources. Stop keeps the
 * voice for the next Play, while Release destroys it and takes the source off the list. The World
 * pointer comes from OnAttach, which has to precede playing.
 */
#include "engine/audio/SoundSystem.h"

#include "engine/audio/AudioMixer.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/OpenAlBackend.h"
#include "engine/core/ComponentList.h"
#include "engine/core/ListenerPose.h"
#include "engine/core/World.h"

namespace engine {

SoundSystem::SoundSystem(std::unique_ptr<AudioBackend> backend) : backend_(std::move(backend)) {}

std::unique_ptr<SoundSystem> SoundSystem::CreateDevice(World& logTo) { return std::make_unique<SoundSystem>(OpenDevice(logTo)); }

std::unique_ptr<SoundSystem> SoundSystem::CreateNull() { return std::make_unique<SoundSystem>(std::make_unique<NullAudioBackend>()); }

SoundSystem* SoundSystem::Of(World& world) { return world.GetSystem<SoundSystem>(); }

void SoundSystem::SetBackend(std::unique_ptr<AudioBackend> backend) {
    if (world_) {
        auto& sources = ComponentList<AudioSource>::Of(*world_);
        for (AudioSource* s : sources) s->voice_ = -1;  // their voices belong to the old backend
        // A source returns to the list, with a voice from the new backend, at its next Play.
        sources.clear();
    }
    backend_ = std::move(backend);
    // The new backend has not seen the earlier OnPause call, so a paused World passes its state on
    // here.
    if (world_ && world_->paused()) backend_->SetPaused(true);
}

std::unique_ptr<AudioBackend> SoundSystem::OpenDevice(World& logTo) {
    auto al = OpenAlBackend::Open();
    if (al.ok()) return std::move(al.value());
    logTo.log().Info("Sound: " + al.error + "; playing silently");
    return std::make_unique<NullAudioBackend>();
}

void SoundSystem::Play(AudioSource& source, std::shared_ptr<const AudioClip> clip) {
    if (source.voice_ < 0) source.voice_ = backend_->CreateVoice();
    if (source.voice_ < 0) return;
    ComponentList<AudioSource>::Add(*world_, &source);
    // Parameters are set before playback starts, so the first samples already have the right gain,
    // pitch and position.
    Apply(source);
    backend_->Play(source.voice_, std::move(clip));
}

void SoundSystem::Stop(AudioSource& source) {
    if (source.voice_ >= 0) backend_->Stop(source.voice_);
}

bool SoundSystem::IsPlaying(const AudioSource& source) const {
    return source.voice_ >= 0 && backend_->IsPlaying(source.voice_);
}

void SoundSystem::Release(AudioSource& source) {
    ComponentList<AudioSource>::Remove(*world_, &source);
    if (source.voice_ >= 0) backend_->DestroyVoice(source.voice_);
    // Marks the voice as gone, so a later Play creates a new one instead of using the destroyed
    // id.
    source.voice_ = -1;
}

void SoundSystem::Apply(AudioSource& s) {
    VoiceParams p;
    AudioMixer* mixer = s.output ? s.output.get() : AudioMixer::main(*world_);
    // A volume of 0.5 through a mixer at −20 dB gives 0.5 × 0.1 = 0.05; with no mixer it stays
    // 0.5.
    p.gain = std::clamp(s.volume, 0.0f, 1.0f) * (mixer ? mixer->gain() : 1.0f);
    p.pitch = s.pitch;
    p.loop = s.loop;
    p.spatial = s.spatialBlend >= 0.5f;
    p.position = s.transform().position();
    p.minDistance = s.minDistance;
    p.maxDistance = s.maxDistance;
    backend_->SetParams(s.voice_, p);
}

void SoundSystem::OnRender() {
    if (!world_) return;
    if (auto listener = ListenerPoseOf(*world_)) backend_->SetListener(listener->position, listener->forward, listener->up);
    for (AudioSource* s : ComponentList<AudioSource>::Of(*world_))
        if (s->voice_ >= 0) Apply(*s);
    backend_->Update(world_->time().unscaledDeltaTime);
}

}  // namespace engine
