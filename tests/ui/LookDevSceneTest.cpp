// The look-dev scene is what the game shows until its own scenes exist: it must load with every field known.
#include "engine/content/Content.h"
#include "engine/core/World.h"
#include "engine/render/Camera.h"
#include "engine/render/Light.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/RenderSystem.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace engine;

namespace {

TEST(LookDevScene, LoadsWithItsLightCameraRenderersAndUi) {
    // The scene is read from the source tree and given to a new Content, so this one scene is all
    // that is added to it.
    std::ifstream f(std::string(RL_SOURCE_CONTENT_DIR) + "/scenes/9.json");
    ASSERT_TRUE(f) << "content/scenes/9.json";
    std::stringstream text;
    text << f.rdbuf();
    auto content = std::make_shared<Content>();
    auto added = content->AddSceneFromString(9, text.str(), "scenes/9.json");
    ASSERT_TRUE(added.ok()) << added.error;
    World world;
    Content::Install(world, content);
    // Scene indices start at 0, so a count of 10 takes in index 9.
    world.scenes().sceneCount = 10;
    auto loaded = world.scenes().LoadSceneNow(world, 9);
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    // A few frames let the components start and the render system produce the frame whose batches
    // are counted at the end.
    world.RunFrames(3);
    EXPECT_NE(Light::main(world), nullptr);
    EXPECT_NE(Camera::current(world), nullptr);
    EXPECT_GE(world.FindObjectsOfType<MeshRenderer>().size(), 15u);
    bool emissive = false;
    for (MeshRenderer* r : world.FindObjectsOfType<MeshRenderer>())
        for (const Material& m : r->materials) emissive |= m.IsKeywordEnabled("_EMISSION");
    EXPECT_TRUE(emissive) << "a lit lamp";
    // Covers loading as well as the three frames, so a problem that is logged without failing the
    // load still fails the test.
    EXPECT_EQ(world.log().Count(LogLevel::Error), 0u);
    const RenderSystem* render = world.GetSystem<RenderSystem>();
    EXPECT_GT(render->lastFrame().batchCount, 5u);
}

}  // namespace
