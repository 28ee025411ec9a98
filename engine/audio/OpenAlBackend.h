#pragma once
#include "engine/audio/AudioBackend.h"
#include "engine/core/Result.h"

#include <map>
#include <memory>
#include <vector>

namespace engine {

// Sound through OpenAL Soft. Our world is left-handed and OpenAL's right-handed, so z is mirrored on the way in.
class OpenAlBackend : public AudioBackend {
public:
    /// Opens the default device; an error when there is none (the caller falls back to the null mixer).
    static Result<std::unique_ptr<OpenAlBackend>> Open();
    ~OpenAlBackend() override;

    int CreateVoice() override;
    void DestroyVoice(int voice) override;
    void Play(int voice, std::shared_ptr<const AudioClip> clip) override;
    void Stop(int voice) override;
    bool IsPlaying(int voice) const override;
    void SetParams(int voice, const VoiceParams& params) override;
    void SetListener(Vector3 position, Vector3 forward, Vector3 up) override;
    void Update(float) override {}
    void SetPaused(bool paused) override;
    const char* name() const override { return "OpenAL"; }

private:
    OpenAlBackend() = default;
    unsigned BufferFor(const std::shared_ptr<const AudioClip>& clip);

    void* device_ = nullptr;
    void* context_ = nullptr;
    std::map<int, unsigned> sources_;
    std::map<const AudioClip*, std::pair<std::shared_ptr<const AudioClip>, unsigned>> buffers_;
    int nextVoice_ = 0;
    bool paused_ = false;
    std::vector<unsigned> pausedSources_;   // paused one by one where the device cannot be paused whole
};

}  // namespace engine
