#pragma once
#include "engine/audio/AudioBackend.h"
#include "engine/core/WorldSystem.h"

#include <memory>

namespace engine {

class AudioSource;
class World;

// The World's sound: each frame (after drawing) puts the listener at the World's listener pose (the renderer
// provides the current camera's), applies every source's volume (times its mixer), pitch, loop and position, and
// advances the backend.
class SoundSystem : public WorldSystem {
public:
    explicit SoundSystem(std::unique_ptr<AudioBackend> backend);
    /// OpenAL Soft on the default device, or the null mixer (with a log line) when no device opens.
    static std::unique_ptr<SoundSystem> CreateDevice(World& logTo);
    static std::unique_ptr<SoundSystem> CreateNull();
    /// OpenAL Soft on the default device, or the null mixer (with a log line).
    static std::unique_ptr<AudioBackend> OpenDevice(World& logTo);
    static SoundSystem* Of(World& world);

    int order() const override { return 10; }
    void OnAttach(World& world) override { world_ = &world; }
    void OnRender() override;
    void OnPause(bool paused) override { backend_->SetPaused(paused); }

    AudioBackend& backend() { return *backend_; }
    /// Swaps the backend (the device replaces the null mixer when the game opens a window); playing sources stop.
    void SetBackend(std::unique_ptr<AudioBackend> backend);

    void Play(AudioSource& source, std::shared_ptr<const AudioClip> clip);
    void Stop(AudioSource& source);
    bool IsPlaying(const AudioSource& source) const;
    void Release(AudioSource& source);

private:
    void Apply(AudioSource& source);
    World* world_ = nullptr;
    std::unique_ptr<AudioBackend> backend_;
};

}  // namespace engine
