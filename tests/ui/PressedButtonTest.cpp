// The riding buttons as a player sees them: drawn pressed while held, by a finger or by their key.
#include "engine/content/Content.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/input/KeyCode.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/Window.h"
#include "engine/ui/Presentation.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UiSystem.h"
#include "game/CanvasController.h"
#include "tests/support/Screen.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace engine;

namespace {

// Mean brightness of a block of pixels at screen point p (bottom-left origin) of a capture (rows from the top).
float Brightness(const Picture& img, Vector2 p, int half = 4) {
    float sum = 0;
    int n = 0;
    // Screen y grows upwards but rows run downwards, so y = 0 in a 360-pixel picture is row 359.
    // Nothing is clipped: p must lie at least `half` pixels inside the picture.
    const int cx = int(p.x), cy = img.height - 1 - int(p.y);
    for (int y = cy - half; y <= cy + half; ++y)
        for (int x = cx - half; x <= cx + half; ++x) {
            const unsigned char* q = &img.rgba[(size_t(y) * img.width + x) * 4];
            // Alpha is ignored; each pixel adds its mean colour scaled to 0..1.
            sum += (q[0] + q[1] + q[2]) / (3 * 255.0f);
            ++n;
        }
    return sum / n;
}

}  // namespace

TEST(PressedButtons, AHeldRidingButtonIsDrawnPressed) {
    SKIP_WITHOUT_DISPLAY();
    auto content = Content::Load(Content::DefaultDirectory());
    ASSERT_TRUE(content.ok()) << content.error;
    World world;
    Content::Install(world, content.value());
    const PresentationOptions o = support::TestWindow(640, 360);
    ASSERT_TRUE(InstallPresentation(world, o).ok());
    RenderSystem* render = RenderSystem::Of(world);
    SceneObject* canvasObject = world.Instantiate("ControlCanvas");
    ASSERT_NE(canvasObject, nullptr);
    CanvasController* canvas = canvasObject->GetComponent<CanvasController>();
    ASSERT_TRUE(canvas && canvas->mtc.forward && canvas->mtc.backward);
    auto frame = [&] {
        // The capture has to be requested before the frame it should show. The lambda returns a
        // copy, so `rest` survives later captures.
        render->RequestCapture();
        world.RunFrame(1.0 / 60);
        if (const char* dir = std::getenv("RL_TEST_SCREENSHOTS")) {
            // Static, so the five frames of the test get separate file names, pressed_0 to
            // pressed_4.
            static int n = 0;
            (void)RenderSystem::SavePng(render->capture(), std::string(dir) + "/pressed_" + std::to_string(n++) + ".png");
        }
        return render->capture();
    };
    // Gives the canvas one frame before spot reads the button rectangles.
    frame();
    // A point inside each button, clear of its label.
    auto spot = [](MobileButtonHandler* b) {
        const Rect& r = b->GetComponent<RectTransform>()->rect();
        // Centred across, 15% up from the bottom edge: a button 80 high is sampled 12 above its
        // lower side.
        return Vector2{r.x + r.width * 0.5f, r.y + r.height * 0.15f};
    };
    const Vector2 throttle = spot(canvas->mtc.forward.get()), brake = spot(canvas->mtc.backward.get());
    const Picture rest = frame();

    InputState& in = Input::Of(world);
    // Both inputs go into one frame, so each button must react to its own source.
    in.TouchDown(0, throttle);              // a finger on ACELERAR
    in.SetKey(KeyCode::DownArrow, true);    // FREIO by its key
    const Picture held = frame();
    EXPECT_NE(canvas->mtc.forward->buttonPressed, 0);
    // On the 0..1 scale 0.03 is about 8 of 255 colour levels, more than the 0.01 allowed as noise
    // after the release.
    EXPECT_LT(Brightness(held, throttle), Brightness(rest, throttle) - 0.03f) << "ACELERAR held by touch";
    EXPECT_LT(Brightness(held, brake), Brightness(rest, brake) - 0.03f) << "FREIO held by its key";

    in.TouchUp(0, throttle);
    in.SetKey(KeyCode::DownArrow, false);
    // The releases are handled here; the picture to compare comes from the frame after.
    frame();
    const Picture released = frame();
    EXPECT_NEAR(Brightness(released, throttle), Brightness(rest, throttle), 0.01f);
    EXPECT_NEAR(Brightness(released, brake), Brightness(rest, brake), 0.01f);
}
