/*
 * Plays a named clip through the World's SoundSystem when there is one, and otherwise only counts
 * time. Play resolves the clip first, then hands it to the system, which keeps its voice number in
 * voice_, or starts the virtual clock that OnFrame advances.
 */
#include "engine/audio/AudioSource.h"

#include "engine/audio/SoundSystem.h"
#include "engine/core/World.h"

namespace engine {

ENGINE_COMPONENT(AudioSource);

std::shared_ptr<const AudioClip> AudioSource::Resolve() {
    if (clip.empty()) return nullptr;
    // The cached clip counts only while its name still matches, so writing to clip directly takes
    // effect at the next Play.
    if (loaded_ && loadedName_ == clip) return loaded_;
    auto r = AudioClip::Load(clip);
    if (!r.ok()) {
        if (!warned_) {
            warned_ = true;
            world().log().Error("AudioSource on \"" + sceneObject().name + "\": " + r.error);
        }
        return nullptr;
    }
    loaded_ = r.value();
    loadedName_ = clip;
    return loaded_;
}

void AudioSource::Play() {
    auto c = Resolve();
    if (!c) return;
    if (SoundSystem* sys = SoundSystem::Of(world())) {
        sys->Play(*this, c);
        return;
    }
    virtualPlaying_ = true;
    virtualTime_ = 0;
}

void AudioSource::Stop() {
    virtualPlaying_ = false;
    if (SoundSystem* sys = SoundSystem::Of(world())) sys->Stop(*this);
}

bool AudioSource::isPlaying() const {
    // Without a voice the virtual clock answers.
    if (voice_ >= 0) {
        if (SoundSystem* sys = SoundSystem::Of(world())) return sys->IsPlaying(*this);
    }
    return virtualPlaying_;
}

void AudioSource::SetClip(std::string name) {
    if (name == clip) return;
    Stop();
    clip = std::move(name);
}

void AudioSource::OnStart() {
    if (playOnStart) Play();
}

void AudioSource::OnFrame() {
    // Without a sound system the clip still runs by the clock, so game logic sees it end.
    if (!virtualPlaying_ || loop || !loaded_) return;
    // At pitch 2 a 3 s clip ends after 1.5 s. The 0.01 floor keeps the clock moving forward when
    // pitch is zero or negative.
    virtualTime_ += double(world().time().unscaledDeltaTime) * std::max(0.01f, pitch);
    if (virtualTime_ >= loaded_->length()) virtualPlaying_ = false;
}

void AudioSource::OnDisable() {
    Stop();
    if (SoundSystem* sys = SoundSystem::Of(world())) sys->Release(*this);
}

void AudioSource::OnDestroy() {
    if (SoundSystem* sys = SoundSystem::Of(world())) sys->Release(*this);
}

}  // namespace engine
