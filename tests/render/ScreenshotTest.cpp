// Renders small scenes in a real window (OpenGL through Mesa under Xvfb) and checks the pixels.
#include "engine/core/World.h"
#include "engine/render/Camera.h"
#include "engine/render/DrawOnChange.h"
#include "engine/render/GlRenderer.h"
#include "engine/render/Light.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/QualitySettings.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/TextMesh.h"
#include "engine/render/VirtualCamera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Presentation.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "tests/support/Screen.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace engine;

namespace {

// Also the row length of a captured frame. Tests that index rgba themselves multiply by W, and
// some look at fixed pixel rectangles such as columns 40..150, so a new size needs new numbers
// there.
constexpr int W = 320, H = 180;

using support::Mean;
using support::Pixel;

// Gives each test its own World with a window. A test builds a scene with Stage and Add, calls
// Frame to run one step and get its pixels, and asks ScreenOf where to look. Many checks compare
// two frames, or two spots of one frame, so they do not depend on the exact shade a driver
// produces.
class Screenshot : public ::testing::Test {
protected:
    // gtest runs this before the test body. A skip or a failed ASSERT here keeps the body from
    // running, so the tests use world and render without a null check.
    void SetUp() override {
        SKIP_WITHOUT_DISPLAY();
        world = std::make_unique<World>();
        PresentationOptions o = support::TestWindow(W, H);
        // The virtual call reaches the derived fixture because SetUp runs after construction. From
        // a constructor it would reach the base version and ask for the wrong context.
        o.window.gles = gles();
        auto r = InstallPresentation(*world, o);
        ASSERT_TRUE(r.ok()) << r.error;
        render = RenderSystem::Of(*world);
        ASSERT_TRUE(render->hasDisplay());
    }
    // render and light are plain pointers into the world, so nothing may use them after this.
    void TearDown() override { world.reset(); }
    virtual bool gles() const { return false; }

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
    // Returns the renderer so that a test can go on to change its material, rotation or shadow
    // casting.
    MeshRenderer* Add(const char* name, const char* mesh, Vector3 pos, Vector3 scale, Color color) {
        SceneObject& o = world->CreateObject(name);
        o.transform().SetPosition(pos);
        o.transform().SetLocalScale(scale);
        auto* r = o.AddComponent<MeshRenderer>();
        r->mesh = mesh;
        // Slot 0 has to exist before the next line writes to it.
        r->materials.resize(1);
        r->materials[0].color = color;
        return r;
    }
    Picture Frame() {
        // Asked for before the step, so that the frame about to run is the one captured. Each call
        // also moves the world on by 1/60 s, which the camera blend test counts on.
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
        // Projects with the camera as it stands now, so a test that moves the camera has to ask
        // again. A current camera must exist, because the pointer is used unchecked. The cast
        // below cuts fractions off: 159.8 becomes column 159.
        const Vector3 s = Camera::current(*world)->WorldToScreenPoint(p, float(W), float(H));
        return {int(s.x), int(s.y)};
    }

    // Every quality level with these anti-aliasing samples, full resolution and nothing else that blurs.
    void Samples(int samples) {
        QualityLevel q = QualitySettings::Level(0);
        q.msaaSamples = samples;
        q.renderScale = 1;
        // All three levels get the same values, so the result does not depend on which of them is
        // active.
        QualitySettings::SetLevels(*world, {q, q, q});
    }
    // Pixels of a column range x0..x1 on rows y0..y1 that lie clearly between the darkest and the brightest of
    // their row: the in-between shades an anti-aliased edge has and a hard one lacks.
    static int InBetween(const Picture& img, int x0, int x1, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y) {
            // Starting lo at the top and hi at the bottom lets the first pixel of the row replace
            // both.
            float lo = 1, hi = 0;
            for (int x = x0; x < x1; ++x) {
                const float l = Mean(img, x, y, 0).luma();
                lo = std::min(lo, l);
                hi = std::max(hi, l);
            }
            // A row with little contrast holds no edge. Without this skip, faint shading in plain
            // sky would be stretched to the full range and counted as in-between shades.
            if (hi - lo < 0.3f) continue;
            for (int x = x0; x < x1; ++x) {
                const float l = Mean(img, x, y, 0).luma();
                // The outer fifths at both ends count as plain dark or plain bright. With lo 0.1
                // and hi 0.9 a pixel counts between 0.26 and 0.74.
                if (l > lo + 0.2f * (hi - lo) && l < hi - 0.2f * (hi - lo)) ++n;
            }
        }
        return n;
    }
    // Pixels that differ between two frames inside a rectangle.
    static int Changed(const Picture& a, const Picture& b, int x0, int y0, int x1, int y1, int threshold = 60) {
        int n = 0;
        // The rectangle is clipped to picture a, so callers may pass one that sticks out past an
        // edge. The far row and column are excluded. Picture b is read with a's index and must
        // have the same size.
        for (int y = std::max(0, y0); y < std::min(a.height, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(a.width, x1); ++x) {
                // Four bytes per pixel, rows packed without gaps: at width 320, pixel (3, 2)
                // starts at byte (640 + 3) x 4 = 2572.
                const size_t i = (size_t(y) * a.width + x) * 4;
                int d = 0;
                // Sums the red, green and blue steps and leaves alpha out. A change from (10, 20,
                // 30) to (40, 45, 40) gives 30 + 25 + 10 = 65, just over the default threshold of
                // 60.
                for (int c = 0; c < 3; ++c) d += std::abs(int(a.rgba[i + c]) - int(b.rgba[i + c]));
                if (d > threshold) ++n;
            }
        return n;
    }

    std::unique_ptr<World> world;
    RenderSystem* render = nullptr;
    // Set by Stage and null until then; tests that skip Stage must not touch it.
    Light* light = nullptr;
    // Numbers the saved pictures of one test, so a second capture does not overwrite the first.
    int frames_ = 0;
};

TEST_F(Screenshot, EmissiveLampIsBrighterWithEmissionOn) {
    Stage();
    MeshRenderer* lamp = Add("Lamp", "sphere", {0, 1, 0}, {2, 2, 2}, Color{0.25f, 0.2f, 0.05f, 1});
    // The colour is set while the keyword is still off, so the first frame also shows that the
    // colour alone does not make the lamp glow.
    lamp->materials[0].SetColor("_EmissionColor", Color{4.0f, 2.4f, 0.6f, 1});
    const auto [x, y] = ScreenOf({0, 1, 0});

    const float off = Mean(Frame(), x, y).luma();
    lamp->material(0)->EnableKeyword("_EMISSION");
    const float on = Mean(Frame(), x, y).luma();
    lamp->material(0)->DisableKeyword("_EMISSION");
    const float offAgain = Mean(Frame(), x, y).luma();

    EXPECT_GT(on, off + 0.3f) << "off " << off << " on " << on;
    // Switching off must bring the old look back, so nothing of the glow may stay behind in the
    // material or the renderer.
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
    // The points lie on the faces turned to the camera: the boxes are 1.2 deep and centred on z 0,
    // so the near face is at z -0.6.
    const auto [ax, ay] = ScreenOf({-1.5f, 0.6f, -0.6f});
    const auto [bx, by] = ScreenOf({1.5f, 0.6f, -0.6f});

    const Picture before = Frame();
    // This is the one thing that changes between the two frames, so any change in B's pixels would
    // have to come through A's material.
    a->material(0)->color = Color{0.95f, 0.1f, 0.1f, 1};
    const Picture after = Frame();

    const Pixel aBefore = Mean(before, ax, ay), aAfter = Mean(after, ax, ay);
    const Pixel bBefore = Mean(before, bx, by), bAfter = Mean(after, bx, by);
    EXPECT_GT(aAfter.r, aBefore.r + 0.3f);
    EXPECT_LT(aAfter.b, aBefore.b - 0.2f);
    EXPECT_NEAR(bAfter.r, bBefore.r, 0.01f);
    EXPECT_NEAR(bAfter.b, bBefore.b, 0.01f);
    // The two checks above compare B with itself and would also pass if it had been red in both
    // frames.
    EXPECT_GT(bAfter.b, bAfter.r) << "B stays blue";
}

TEST_F(Screenshot, ShadowsDarkenTheGroundUnderAnObjectOnlyWhenOn) {
    Stage(90);  // sun straight down: the shadow lies right under the box
    Add("Ground", "plane", {0, 0, 0}, {30, 1, 30}, Color{0.8f, 0.8f, 0.8f, 1});
    // Spans x -0.8..0.8 and z 0.7..2.3, with its underside at y 2.05. The camera still sees the
    // ground below it: the sight line to (0, 0, 1.5) passes z 0.7 at a height of about 0.25.
    Add("Box", "box", {0, 2.2f, 1.5f}, {1.6f, 0.3f, 1.6f}, Color{0.8f, 0.3f, 0.2f, 1});
    const auto [ux, uy] = ScreenOf({0, 0, 1.5f});      // ground under the box
    // At x 3.2 the ground is well clear of the box's edge at 0.8, so the vertical sun reaches it.
    const auto [fx, fy] = ScreenOf({3.2f, 0, 1.5f});   // open ground beside it

    light->shadows = LightShadows::Soft;
    const Picture soft = Frame();
    light->shadows = LightShadows::None;
    const Picture none = Frame();

    const float shadowed = Mean(soft, ux, uy).luma(), open = Mean(soft, fx, fy).luma();
    EXPECT_LT(shadowed, open - 0.2f) << "under " << shadowed << " beside " << open;
    // With shadows off both spots must match. That shows the darkness in the other frame is the
    // shadow and not uneven lighting of the ground.
    EXPECT_NEAR(Mean(none, ux, uy).luma(), Mean(none, fx, fy).luma(), 0.06f);
    EXPECT_GT(Mean(none, ux, uy).luma(), shadowed + 0.2f);
}

TEST_F(Screenshot, PortugueseLabelIsDrawn) {
    ImGuiIO& io = ImGui::GetIO();
    // Fatal, because the loop below indexes the first font.
    ASSERT_FALSE(io.Fonts->Fonts.empty());
    // These code points are ç, ã, é, õ and Ç. The lookup without fallback returns null for a
    // missing glyph, where the ordinary one would hand back a replacement character and hide the
    // gap.
    for (ImWchar c : {ImWchar(0xE7), ImWchar(0xE3), ImWchar(0xE9), ImWchar(0xF5), ImWchar(0xC7)})
        EXPECT_NE(io.Fonts->Fonts[0]->FindGlyphNoFallback(c), nullptr) << "glyph U+" << std::hex << int(c);

    SceneObject& canvas = world->CreateObject("UI");
    // The reference size equals the window size, so one canvas unit is one pixel and the label's
    // 200 x 60 can be checked as a pixel rectangle.
    canvas.AddComponent<Canvas>()->referenceResolution = {float(W), float(H)};
    SceneObject& labelObj = world->CreateObject("Label", &canvas.transform());
    auto* rt = labelObj.AddComponent<RectTransform>();
    rt->sizeDelta = {200, 60};
    auto* label = labelObj.AddComponent<engine::Text>();
    label->fontSize = 40;
    label->color = Color{1, 1, 0.2f, 1};
    label->alignment = TextAlign::Center;

    // Taken while the label has no text, so what differs in the next frame is the lettering.
    const Picture empty = Frame();
    label->text = "ç ã é";
    const Picture drawn = Frame();
    // Pixels inside the label's rectangle (screen centre, 200 × 60) that changed.
    int changed = 0;
    for (int y = H / 2 - 30; y < H / 2 + 30; ++y)
        for (int x = W / 2 - 100; x < W / 2 + 100; ++x) {
            const size_t i = (size_t(y) * W + x) * 4;
            // Red and green are enough for this yellow label, whose blue is just 0.2.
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
    // The plate sits at its object's position, so the search window is centred on that point.
    const auto [x, y] = ScreenOf({0, 1, 0});
    const Picture before = Frame();
    plate->text = "Zé";
    const Picture after = Frame();
    int changed = 0;
    // Searches 61 x 31 pixels without clipping to the picture. The plate must therefore stay at
    // least 30 columns and 15 rows away from the border.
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
    // The scene stands still during the loop, so differences between the pictures come from the
    // quality level.
    for (int q = 0; q < 3; ++q) {
        QualitySettings::SetQualityLevel(*world, q);
        levels[q] = Frame();
    }
    // Counts pixels whose red moves by more than 8 of 255. The bound comes from a alone, so both
    // pictures must have the same size.
    auto differing = [](const Picture& a, const Picture& b) {
        int n = 0;
        for (size_t i = 0; i < a.rgba.size(); i += 4)
            if (std::abs(int(a.rgba[i]) - int(b.rgba[i])) > 8) ++n;
        return n;
    };
    // The two ends of the scale have to differ more than neighbouring levels, which need just 20
    // pixels.
    EXPECT_GT(differing(levels[0], levels[2]), 100);
    EXPECT_GT(differing(levels[0], levels[1]), 20);
}

TEST_F(Screenshot, MultisamplingSmoothsASlantedEdge) {
    Stage();
    // A dark slab turned 25° about the view axis: its left edge crosses the sky as a slanted line.
    MeshRenderer* slab = Add("Slab", "box", {0, 1, 0}, {3, 6, 0.2f}, Color{0.03f, 0.03f, 0.03f, 1});
    slab->transform().SetEulerAngles({0, 0, 25});
    // Shadows are off on both the slab and the light, so that no soft shadow edge adds in-between
    // shades of its own.
    slab->castShadows = false;
    light->shadows = LightShadows::None;
    // The sample limit is read through GlRenderer, so the backend has to be cast to it; the cast
    // gives null for another backend.
    auto* gl = dynamic_cast<GlRenderer*>(&render->backend());
    ASSERT_NE(gl, nullptr);
    ASSERT_GE(gl->maxMsaaSamples(), 2) << "the context offers no multisampling";
    const int x0 = 40, x1 = 150, y0 = 20, y1 = 110;   // around the slab's upper left edge

    Samples(0);
    // The sample count is read after a frame has been drawn at the new setting, here and in the
    // steps below.
    const Picture hard = Frame();
    EXPECT_EQ(render->backend().msaaSamples(), 0);
    Samples(4);
    const Picture smooth = Frame();
    // A context may offer fewer than 4 samples; with a limit of 2 the expected count is 2.
    EXPECT_EQ(render->backend().msaaSamples(), std::min(4, gl->maxMsaaSamples()));
    const int hardSteps = InBetween(hard, x0, x1, y0, y1), smoothSteps = InBetween(smooth, x0, x1, y0, y1);
    EXPECT_LE(hardSteps, 3) << "without samples every pixel is sky or slab";
    // The window has 90 rows, so 40 shades ask for somewhat less than one in every second row.
    EXPECT_GE(smoothSteps, 40) << "with 4 samples most rows of the edge have a shade between";

    // More samples than the context has: the most it gives, said once in the log.
    Samples(16);
    // Two frames, so that a message written per frame would be counted twice.
    Frame();
    Frame();
    EXPECT_EQ(render->backend().msaaSamples(), std::min(16, gl->maxMsaaSamples()));
    if (gl->maxMsaaSamples() < 16) {
        EXPECT_TRUE(world->log().Contains(LogLevel::Info, "16 samples asked"));
        // The count takes in every Info line of this world, not just the one about samples.
        // Another Info message during setup or drawing would break this check.
        EXPECT_EQ(world->log().Count(LogLevel::Info), 1u) << "said once, not every frame";
    }
}

TEST_F(Screenshot, NamePlateBehindAWallIsHidden) {
    Stage();
    SceneObject& rider = world->CreateObject("Rider");
    rider.transform().SetPosition({0, 1, 0});
    auto* plate = rider.AddComponent<TextMesh>();
    plate->characterSize = 0.6f;
    plate->color = Color{1, 0.2f, 0.8f, 1};
    const auto [x, y] = ScreenOf({0, 1, 0});
    // Draws the scene once without and once with the text and counts the difference around the
    // plate. Both pictures are taken anew on each call, so the wall or the pane itself does not
    // count as a change.
    auto drawnPixels = [&] {
        plate->text = "";
        const Picture without = Frame();
        plate->text = "Zé";
        return Changed(Frame(), without, x - 30, y - 15, x + 30, y + 15);
    };
    EXPECT_GT(drawnPixels(), 40) << "in the open";
    // A wall between the camera and the rider; the plate floats 3 m behind it.
    Add("Wall", "box", {0, 1, -3}, {4, 4, 0.2f}, Color{0.5f, 0.5f, 0.55f, 1});
    // The sight line from the camera at (0, 3, -8) to the plate at (0, 1, 0) passes z -3 at height
    // 1.75, inside the wall's -1..3.
    EXPECT_EQ(drawnPixels(), 0) << "behind the wall";
    // A see-through pane in front does not hide it.
    for (MeshRenderer* r : world->FindObjectsOfType<MeshRenderer>()) r->materials[0].color.a = 0.3f;
    // The bar is lower than in the open, which leaves room for the pane weakening the text's
    // contrast.
    EXPECT_GT(drawnPixels(), 20) << "behind glass";
}

TEST_F(Screenshot, SeeThroughSlabsBlendFarthestFirst) {
    Stage();
    light->shadows = LightShadows::None;
    // Two half-transparent glowing slabs, one behind the other; made near first, the wrong order to draw them.
    auto slab = [&](const char* name, float z, Color glow) {
        // The base colour is black, so the colour seen comes from the glow, and alpha 0.5 lets
        // half of what is behind show through.
        MeshRenderer* r = Add(name, "box", {0, 1, z}, {2, 2, 0.05f}, Color{0, 0, 0, 0.5f});
        r->materials[0].SetColor("_EmissionColor", glow);
        r->materials[0].EnableKeyword("_EMISSION");
        r->castShadows = false;
    };
    slab("Red", -1, Color{3, 0, 0, 1});
    slab("Blue", 1, Color{0, 0, 3, 1});
    // Not const, because std::tie writes the second viewpoint's pixel into the same two variables.
    auto [x, y] = ScreenOf({0, 1, -1});
    const Pixel fromFront = Mean(Frame(), x, y);
    // The nearer slab covers half of what lies behind it, so its colour leads.
    EXPECT_GT(fromFront.r, fromFront.b + 0.15f) << "r " << fromFront.r << " b " << fromFront.b;
    // From the other side blue is the nearer slab. Creation order is unchanged, so a fixed drawing
    // order could satisfy one of the two views but not both.
    Camera::current(*world)->transform().SetPosition({0, 3, 8});
    Camera::current(*world)->transform().LookAt(Vector3{0, 0.5f, 0});
    std::tie(x, y) = ScreenOf({0, 1, 1});
    const Pixel fromBack = Mean(Frame(), x, y);
    EXPECT_GT(fromBack.b, fromBack.r + 0.15f) << "r " << fromBack.r << " b " << fromBack.b;
}

TEST_F(Screenshot, CameraBlendsMiddleFrameLiesBetweenBothViews) {
    SceneObject& camObj = world->CreateObject("Camera");
    camObj.AddComponent<Camera>()->fieldOfView = 50;
    // The blend lasts 0.5 s.
    camObj.AddComponent<CameraBrain>()->defaultBlend = 0.5f;
    // A glowing pole at the origin; two cameras 3 m to either side of it, both looking straight ahead (+Z).
    MeshRenderer* pole = Add("Pole", "box", {0, 1, 0}, {0.3f, 4, 0.3f}, Color{0, 0, 0, 1});
    // The scene has no light, so the pole has to glow to be found by its colour.
    pole->materials[0].SetColor("_EmissionColor", Color{4, 4, 0.5f, 1});
    pole->materials[0].EnableKeyword("_EMISSION");
    auto vcam = [&](const char* name, float x) {
        SceneObject& o = world->CreateObject(name);
        o.transform().SetPosition({x, 1, -8});
        return o.AddComponent<VirtualCamera>();
    };
    // The pole's column on screen: the mean x of its bright yellow pixels on the middle row.
    auto poleColumn = [](const Picture& img) {
        float sum = 0;
        int n = 0;
        for (int x = 0; x < img.width; ++x) {
            const Pixel p = Mean(img, x, img.height / 2, 0);
            if (p.r > 0.8f && p.g > 0.8f && p.b < 0.6f) {
                sum += float(x);
                ++n;
            }
        }
        // Gives -1 when no pixel matched, which also avoids a division by zero.
        return n ? sum / float(n) : -1.0f;
    };
    vcam("Left", -3);
    const float left = poleColumn(Frame());
    vcam("Right", 3);                                    // goes live: 30 frames of blend at 60 frames a second
    Picture middle;
    // 15 frames of 1/60 s are 0.25 s, half of the blend, so the camera should be midway between x
    // -3 and x 3.
    for (int i = 0; i < 15; ++i) middle = Frame();
    // Together with the 15 above that makes 35 frames, past the 30 the blend needs, so the next
    // picture shows the settled view.
    for (int i = 0; i < 20; ++i) Frame();
    const float right = poleColumn(Frame());
    const float between = poleColumn(middle);
    EXPECT_GT(left, W / 2 + 20.0f) << "seen from the left the pole stands right of centre";
    EXPECT_LT(right, W / 2 - 20.0f);
    EXPECT_NEAR(between, W / 2, 4.0f) << "halfway through the blend the camera stands in front of the pole";
}

// With a DrawOnChange in the scene a still picture is drawn again only at the keep-alive, while anything that
// shows (a chat line, a rider moving, a menu opening, the light, the window uncovered) is drawn the very frame it
// happens, and something that keeps moving is drawn every frame.
TEST_F(Screenshot, AStillSceneIsDrawnRarelyAndEveryChangeAtOnce) {
    Stage();
    Add("Ground", "box", {0, -0.5f, 0}, {20, 1, 20}, Color{0.4f, 0.4f, 0.4f, 1});
    MeshRenderer* rider = Add("Rider", "box", {0, 1, 0}, {1, 2, 1}, Color{0.8f, 0.3f, 0.2f, 1});
    SceneObject& canvas = world->CreateObject("UI");
    canvas.AddComponent<Canvas>()->referenceResolution = {float(W), float(H)};
    SceneObject& lineObj = world->CreateObject("Chat line", &canvas.transform());
    lineObj.AddComponent<RectTransform>()->sizeDelta = {300, 30};
    auto* line = lineObj.AddComponent<engine::Text>();
    line->fontSize = 20;
    SceneObject& menu = world->CreateObject("Options", &canvas.transform());
    menu.AddComponent<RectTransform>()->sizeDelta = {100, 100};
    menu.AddComponent<engine::Image>();
    // Hidden from the start, so that opening it later is a visible change.
    menu.SetActive(false);
    auto* policy = world->CreateObject("Drawing").AddComponent<DrawOnChange>();
    policy->keepAliveSeconds = 1;

    // Lets the new scene settle. From here on the test calls RunFrame and not Frame, so no capture
    // request takes part in what is counted.
    for (int i = 0; i < 10; ++i) world->RunFrame(1.0 / 60);
    ASSERT_TRUE(render->framesDrawn() > 0);
    // 90 still frames (1.5 s): drawn once, at the keep-alive a second after the last drawn frame.
    long long drawn = render->framesDrawn();
    int first = -1;
    for (int i = 0; i < 90; ++i) {
        world->RunFrame(1.0 / 60);
        if (render->lastFrameDrawn() && first < 0) first = i;
    }
    EXPECT_EQ(render->framesDrawn() - drawn, 1);
    // The wait starts at the last drawn frame, which may lie anywhere in the 10 settling frames.
    // With 60 frames to the second, that puts the keep-alive at about index 50 to 60.
    EXPECT_GT(first, 45);
    EXPECT_LT(first, 65);

    struct Case {
        const char* what;
        std::function<void()> change;
    };
    // The cases run in this order on one scene and their changes stay: the rider remains at x 0.05
    // and the menu remains open for what follows.
    const std::vector<Case> cases = {
        {"a chat line", [&] { line->text = "Ana: oi"; }},
        {"a remote rider moving 5 cm", [&] { rider->transform().SetPosition({0.05f, 1, 0}); }},
        {"the options opening", [&] { menu.SetActive(true); }},
        {"shadows off", [&] { light->shadows = LightShadows::None; }},
        {"the window uncovered", [&] {
             SDL_Event e{};
             e.type = SDL_WINDOWEVENT;
             e.window.event = SDL_WINDOWEVENT_EXPOSED;
             // The event has to name the test's own window, found through the GL context current
             // on this thread.
             e.window.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
             SDL_PushEvent(&e);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A frame without changes comes first, so the draw checked below belongs to this case and
        // not to the one before.
        world->RunFrame(1.0 / 60);
        c.change();
        world->RunFrame(1.0 / 60);
        EXPECT_TRUE(render->lastFrameDrawn()) << "drawn the frame it happened";
        world->RunFrame(1.0 / 60);
        EXPECT_FALSE(render->lastFrameDrawn()) << "and not again while nothing else changes";
    }

    // A rider riding past is drawn every frame.
    drawn = render->framesDrawn();
    for (int i = 0; i < 30; ++i) {
        // Starts at 0.15 and ends at 3.05, a new position on each step, so each frame has
        // something to show.
        rider->transform().SetPosition({0.05f + 0.1f * float(i + 1), 1, 0});
        world->RunFrame(1.0 / 60);
    }
    EXPECT_EQ(render->framesDrawn() - drawn, 30);
    // Without the policy every frame is drawn.
    policy->SetEnabled(false);
    drawn = render->framesDrawn();
    for (int i = 0; i < 10; ++i) world->RunFrame(1.0 / 60);
    // Nothing moves here, and 10 frames are far shorter than the keep-alive second, so these draws
    // can come neither from a change nor from the timer.
    EXPECT_EQ(render->framesDrawn() - drawn, 10);
}

// The same window on an OpenGL ES 3 context, as phones have.
class GlesScreenshot : public Screenshot {
protected:
    // Read by SetUp before the window is made, so the whole base fixture then works on the ES
    // context.
    bool gles() const override { return true; }
};

TEST_F(GlesScreenshot, SceneNamePlatesAndOverlayAreDrawn) {
    Stage();
    Samples(4);
    Add("Box", "box", {0, 1, 0}, {1, 2, 1}, Color{0.8f, 0.3f, 0.2f, 1});
    SceneObject& rider = world->CreateObject("Rider");
    rider.transform().SetPosition({-2, 2.5f, 0});
    auto* plate = rider.AddComponent<TextMesh>();
    plate->characterSize = 0.6f;
    plate->color = Color{1, 0.2f, 0.8f, 1};
    SceneObject& canvas = world->CreateObject("UI");
    canvas.AddComponent<Canvas>()->referenceResolution = {float(W), float(H)};
    SceneObject& labelObj = world->CreateObject("Label", &canvas.transform());
    auto* rt = labelObj.AddComponent<RectTransform>();
    // Anchor and pivot at the top centre hang the label from the upper edge. Its 200 x 50 then
    // fill columns 60..260 and rows 0..50, the rectangle searched below.
    rt->anchorMin = rt->anchorMax = {0.5f, 1};
    rt->pivot = {0.5f, 1};
    rt->sizeDelta = {200, 50};
    auto* label = labelObj.AddComponent<engine::Text>();
    label->fontSize = 40;
    label->color = Color{1, 1, 0.2f, 1};
    label->alignment = TextAlign::Center;

    const Picture empty = Frame();
    EXPECT_GT(render->backend().msaaSamples(), 0) << "multisampling on ES too";
    // The box is 1 deep, so its face towards the camera is at z -0.5.
    const auto [bx, by] = ScreenOf({0, 1, -0.5f});
    EXPECT_GT(Mean(empty, bx, by).r, Mean(empty, bx, by).b + 0.2f) << "the box is drawn";
    label->text = "Opções";
    plate->text = "Zé";
    const Picture drawn = Frame();
    EXPECT_GT(Changed(drawn, empty, W / 2 - 100, 0, W / 2 + 100, 50), 150) << "the overlay label";
    const auto [px, py] = ScreenOf({-2, 2.5f, 0});
    EXPECT_GT(Changed(drawn, empty, px - 30, py - 15, px + 30, py + 15), 40) << "the name plate";
}

// Creates the renderer directly, without a World or the fixture, because only its creation and
// shader header are of interest.
TEST(ShaderLanguage, ShadersCompileAsGlslEs300) {
    SKIP_WITHOUT_DISPLAY();
    WindowOptions o;
    o.width = 64;
    o.height = 64;
    o.gles = true;
    auto r = GlRenderer::Create(o);
    ASSERT_TRUE(r.ok()) << r.error;
    // The text is compared exactly. GLSL wants the version line first, and ES fragment shaders
    // have no default precision for float or shadow samplers, so dropping one of those lines can
    // stop shaders from compiling.
    EXPECT_STREQ(r.value()->shaderHeader(), "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp sampler2DShadow;\n");
}

}  // namespace
