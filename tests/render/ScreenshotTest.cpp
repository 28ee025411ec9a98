// Renders small scenes in a real window (OpenGL through Mesa under Xvfb) and checks the pixels.
#include "engine/core/World.h"
#include "engine/render/Camera.h"
#include "engine/render/GlRenderer.h"
#include "engine/render/Light.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/QualitySettings.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/TextMesh.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Presentation.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "tests/support/Screen.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <memory>
#include <string>

using namespace engine;

namespace {

constexpr int W = 320, H = 180;

using support::Mean;
using support::Pixel;

class Screenshot : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_DISPLAY();
        world = std::make_unique<World>();
        const PresentationOptions o = support::TestWindow(W, H);
        auto r = InstallPresentation(*world, o);
        ASSERT_TRUE(r.ok()) << r.error;
        render = RenderSystem::Of(*world);
        ASSERT_TRUE(render->hasDisplay());
    }
    void TearDown() override { world.reset(); }

    // A camera at (0, 3, -8) looking at the origin and a sun from above, slightly from the front.
    void Stage(float sunPitch = 70) {
        SceneObject& cam = world->CreateObject("Camera");
        cam.AddComponent<Camera>()->fieldOfView = 50;
        cam.transform().SetPosition({0, 3, -8});
        cam.transform().LookAt(Vector3{0, 0.5f, 0});
        SceneObject& sun = world->CreateObject("Sun");
        light = sun.AddComponent<Light>();
        sun.transform().SetEulerAngles({sunPitch, 20, 0});
    }
    MeshRenderer* Add(const char* name, const char* mesh, Vector3 pos, Vector3 scale, Color color) {
        SceneObject& o = world->CreateObject(name);
        o.transform().SetPosition(pos);
        o.transform().SetLocalScale(scale);
        auto* r = o.AddComponent<MeshRenderer>();
        r->mesh = mesh;
        r->materials.resize(1);
        r->materials[0].color = color;
        return r;
    }
    Picture Frame() {
        render->RequestCapture();
        world->RunFrame(1.0 / 60);
        // RL_TEST_SCREENSHOTS=DIR keeps every captured frame for a look.
        if (const char* dir = std::getenv("RL_TEST_SCREENSHOTS")) {
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            (void)RenderSystem::SavePng(render->capture(), std::string(dir) + "/" + info->name() + "_" + std::to_string(frames_++) + ".png");
        }
        return render->capture();
    }
    // Screen pixel of a world point.
    std::pair<int, int> ScreenOf(Vector3 p) {
        const Vector3 s = Camera::current(*world)->WorldToScreenPoint(p, float(W), float(H));
        return {int(s.x), int(s.y)};
    }

    std::unique_ptr<World> world;
    RenderSystem* render = nullptr;
    Light* light = nullptr;
    int frames_ = 0;
};

TEST_F(Screenshot, EmissiveLampIsBrighterWithEmissionOn) {
    Stage();
    MeshRenderer* lamp = Add("Lamp", "sphere", {0, 1, 0}, {2, 2, 2}, Color{0.25f, 0.2f, 0.05f, 1});
    lamp->materials[0].SetColor("_EmissionColor", Color{4.0f, 2.4f, 0.6f, 1});
    const auto [x, y] = ScreenOf({0, 1, 0});

    const float off = Mean(Frame(), x, y).luma();
    lamp->material(0)->EnableKeyword("_EMISSION");
    const float on = Mean(Frame(), x, y).luma();
    lamp->material(0)->DisableKeyword("_EMISSION");
    const float offAgain = Mean(Frame(), x, y).luma();

    EXPECT_GT(on, off + 0.3f) << "off " << off << " on " << on;
    EXPECT_NEAR(offAgain, off, 0.02f);
}

TEST_F(Screenshot, ChangingOneRendererMaterialLeavesTheOtherUnchanged) {
    Stage();
    MeshRenderer* a = Add("A", "box", {-1.5f, 0.6f, 0}, {1.2f, 1.2f, 1.2f}, Color{0.2f, 0.3f, 0.9f, 1});
    SceneObject& bObj = world->CreateObject("B");
    bObj.transform().SetPosition({1.5f, 0.6f, 0});
    bObj.transform().SetLocalScale({1.2f, 1.2f, 1.2f});
    auto* b = bObj.AddComponent<MeshRenderer>();
    b->materials = a->materials;  // the same material values, but B's own instances
    const auto [ax, ay] = ScreenOf({-1.5f, 0.6f, -0.6f});
    const auto [bx, by] = ScreenOf({1.5f, 0.6f, -0.6f});

    const Picture before = Frame();
    a->material(0)->color = Color{0.95f, 0.1f, 0.1f, 1};
    const Picture after = Frame();

    const Pixel aBefore = Mean(before, ax, ay), aAfter = Mean(after, ax, ay);
    const Pixel bBefore = Mean(before, bx, by), bAfter = Mean(after, bx, by);
    EXPECT_GT(aAfter.r, aBefore.r + 0.3f);
    EXPECT_LT(aAfter.b, aBefore.b - 0.2f);
    EXPECT_NEAR(bAfter.r, bBefore.r, 0.01f);
    EXPECT_NEAR(bAfter.b, bBefore.b, 0.01f);
    EXPECT_GT(bAfter.b, bAfter.r) << "B stays blue";
}

TEST_F(Screenshot, ShadowsDarkenTheGroundUnderAnObjectOnlyWhenOn) {
    Stage(90);  // sun straight down: the shadow lies right under the box
    Add("Ground", "plane", {0, 0, 0}, {30, 1, 30}, Color{0.8f, 0.8f, 0.8f, 1});
    Add("Box", "box", {0, 2.2f, 1.5f}, {1.6f, 0.3f, 1.6f}, Color{0.8f, 0.3f, 0.2f, 1});
    const auto [ux, uy] = ScreenOf({0, 0, 1.5f});      // ground under the box
    const auto [fx, fy] = ScreenOf({3.2f, 0, 1.5f});   // open ground beside it

    light->shadows = LightShadows::Soft;
    const Picture soft = Frame();
    light->shadows = LightShadows::None;
    const Picture none = Frame();

    const float shadowed = Mean(soft, ux, uy).luma(), open = Mean(soft, fx, fy).luma();
    EXPECT_LT(shadowed, open - 0.2f) << "under " << shadowed << " beside " << open;
    EXPECT_NEAR(Mean(none, ux, uy).luma(), Mean(none, fx, fy).luma(), 0.06f);
    EXPECT_GT(Mean(none, ux, uy).luma(), shadowed + 0.2f);
}

TEST_F(Screenshot, PortugueseLabelIsDrawn) {
    ImGuiIO& io = ImGui::GetIO();
    ASSERT_FALSE(io.Fonts->Fonts.empty());
    for (ImWchar c : {ImWchar(0xE7), ImWchar(0xE3), ImWchar(0xE9), ImWchar(0xF5), ImWchar(0xC7)})
        EXPECT_NE(io.Fonts->Fonts[0]->FindGlyphNoFallback(c), nullptr) << "glyph U+" << std::hex << int(c);

    SceneObject& canvas = world->CreateObject("UI");
    canvas.AddComponent<Canvas>()->referenceResolution = {float(W), float(H)};
    SceneObject& labelObj = world->CreateObject("Label", &canvas.transform());
    auto* rt = labelObj.AddComponent<RectTransform>();
    rt->sizeDelta = {200, 60};
    auto* label = labelObj.AddComponent<engine::Text>();
    label->fontSize = 40;
    label->color = Color{1, 1, 0.2f, 1};
    label->alignment = TextAlign::Center;

    const Picture empty = Frame();
    label->text = "ç ã é";
    const Picture drawn = Frame();
    // Pixels inside the label's rectangle (screen centre, 200 × 60) that changed.
    int changed = 0;
    for (int y = H / 2 - 30; y < H / 2 + 30; ++y)
        for (int x = W / 2 - 100; x < W / 2 + 100; ++x) {
            const size_t i = (size_t(y) * W + x) * 4;
            if (std::abs(int(drawn.rgba[i]) - int(empty.rgba[i])) + std::abs(int(drawn.rgba[i + 1]) - int(empty.rgba[i + 1])) > 60) ++changed;
        }
    EXPECT_GT(changed, 150);
}

TEST_F(Screenshot, NamePlateTextIsDrawnOverItsObject) {
    Stage();
    SceneObject& rider = world->CreateObject("Rider");
    rider.transform().SetPosition({0, 1, 0});
    auto* plate = rider.AddComponent<TextMesh>();
    plate->characterSize = 0.6f;
    plate->color = Color{1, 0.2f, 0.8f, 1};
    const auto [x, y] = ScreenOf({0, 1, 0});
    const Picture before = Frame();
    plate->text = "Zé";
    const Picture after = Frame();
    int changed = 0;
    for (int yy = y - 15; yy <= y + 15; ++yy)
        for (int xx = x - 30; xx <= x + 30; ++xx) {
            const size_t i = (size_t(yy) * W + xx) * 4;
            if (std::abs(int(after.rgba[i]) - int(before.rgba[i])) > 60) ++changed;
        }
    EXPECT_GT(changed, 40);
}

TEST_F(Screenshot, QualityLevelsLookDifferent) {
    Stage();
    Add("Ground", "plane", {0, 0, 0}, {30, 1, 30}, Color{0.8f, 0.8f, 0.8f, 1});
    Add("Box", "box", {0, 1, 0}, {1, 2, 1}, Color{0.8f, 0.3f, 0.2f, 1});
    Picture levels[3];
    for (int q = 0; q < 3; ++q) {
        QualitySettings::SetQualityLevel(*world, q);
        levels[q] = Frame();
    }
    auto differing = [](const Picture& a, const Picture& b) {
        int n = 0;
        for (size_t i = 0; i < a.rgba.size(); i += 4)
            if (std::abs(int(a.rgba[i]) - int(b.rgba[i])) > 8) ++n;
        return n;
    };
    EXPECT_GT(differing(levels[0], levels[2]), 100);
    EXPECT_GT(differing(levels[0], levels[1]), 20);
}

TEST(ShaderLanguage, ShadersCompileAsGlslEs300) {
    SKIP_WITHOUT_DISPLAY();
    WindowOptions o;
    o.width = 64;
    o.height = 64;
    o.gles = true;
    auto r = GlRenderer::Create(o);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_STREQ(r.value()->shaderHeader(), "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp sampler2DShadow;\n");
}

}  // namespace
