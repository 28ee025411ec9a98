/*
 * Carries out scene changes at the end of a frame. Requests only record a pending index or
 * operation, the later kind replacing the earlier, and Process acts on at most one per call.
 * Replace checks the request, clears the old scene and runs the loader.
 */
#include "engine/core/Scenes.h"

#include "engine/core/World.h"

namespace engine {

void Scenes::LoadScene(int index) {
    pendingNow_ = index;
    pendingAsync_.reset();
}

std::shared_ptr<SceneLoadOperation> Scenes::LoadSceneAsync(int index) {
    auto op = std::make_shared<SceneLoadOperation>();
    op->sceneIndex = index;
    pendingAsync_ = op;
    pendingNow_ = -1;
    asyncWait_ = asyncFrames;
    return op;
}

bool Scenes::Process(World& world) {
    if (pendingNow_ >= 0) {
        int index = pendingNow_;
        pendingNow_ = -1;
        Result<void> r = Replace(world, index);
        return r.ok();
    }
    if (!pendingAsync_) return false;
    auto op = pendingAsync_;
    if (asyncWait_ > 0) {
        --asyncWait_;
        // With asyncFrames 2, the first call leaves asyncWait_ at 1 and progress at 0.45, the
        // second reaches 0 and 0.9, and the third may replace the scene.
        op->progress = 0.9f * (1.0f - static_cast<float>(asyncWait_) / static_cast<float>(std::max(1, asyncFrames)));
        return false;
    }
    op->progress = 0.9f;
    if (!op->allowSceneActivation) return false;
    // Cleared before Replace, so a load requested while the new scene is built stays pending for
    // the next call.
    pendingAsync_.reset();
    Result<void> r = Replace(world, op->sceneIndex);
    if (!r.ok()) op->error = r.error;
    op->progress = 1.0f;
    op->isDone = true;
    return r.ok();
}

Result<void> Scenes::Replace(World& world, int index) {
    if (index < 0 || index >= sceneCount) {
        std::string e = "Scene " + std::to_string(index) + " does not exist (the build has " +
                        std::to_string(sceneCount) + " scenes)";
        world.log().Error(e);
        return Error(e);
    }
    if (!loader_) {
        std::string e = "Scene " + std::to_string(index) + " cannot load: no scene loader installed";
        world.log().Error(e);
        return Error(e);
    }
    // Both checks come first, so a rejected request leaves the current scene untouched.
    world.DestroyAllNow(true);
    active_ = index;
    Result<void> r = loader_(world, index);
    if (!r.ok()) world.log().Error("Scene " + std::to_string(index) + " failed to load: " + r.error);
    else world.log().Info("Scene " + std::to_string(index) + " loaded");
    return r;
}

}  // namespace engine
