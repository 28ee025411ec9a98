#pragma once
#include <functional>
#include <memory>
#include <string>

#include "engine/core/Result.h"

namespace engine {

class World;

/// Progress of an asynchronous scene load.
struct SceneLoadOperation {
    int sceneIndex = -1;
    float progress = 0;                ///< 0 → 0.9 while loading, 1 when done
    bool isDone = false;
    bool allowSceneActivation = true;  ///< false holds the load at 0.9 until set true
    std::string error;                 ///< set when the load failed (isDone is then true too)
};

/// Scene loading by build index (0 start-up, 1 menus, 2 world). A load replaces every object bound to the
/// scene; objects kept across scenes survive. The loader (installed by the content module) builds the scene.
class Scenes {
public:
    using Loader = std::function<Result<void>(World&, int index)>;

    void SetLoader(Loader loader) { loader_ = std::move(loader); }
    /// Replaces the scene at the end of this frame.
    void LoadScene(int index);
    /// Replaces the scene at the end of a later frame (the caller can show progress meanwhile).
    std::shared_ptr<SceneLoadOperation> LoadSceneAsync(int index);
    /// Replaces the scene right now (start-up, tests); not from inside a hook.
    Result<void> LoadSceneNow(World& world, int index) { pendingNow_ = -1; pendingAsync_.reset(); return Replace(world, index); }
    /// Index of the scene loaded last, -1 before any.
    int activeSceneIndex() const { return active_; }
    /// Number of scenes the build has (indices 0..count-1).
    int sceneCount = 3;
    /// Frames an asynchronous load takes at least, so a loading screen is drawn.
    int asyncFrames = 2;

private:
    friend class World;
    /// Called at the end of a frame; true when a scene was replaced.
    bool Process(World& world);
    Result<void> Replace(World& world, int index);

    Loader loader_;
    int active_ = -1;
    int pendingNow_ = -1;
    std::shared_ptr<SceneLoadOperation> pendingAsync_;
    int asyncWait_ = 0;
};

}  // namespace engine
