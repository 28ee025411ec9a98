// The SDL event path into a World's input: keys, mouse (flipped to a bottom-left origin), fingers, focus, quit.
#include "engine/core/Application.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/Window.h"
#include "engine/ui/Presentation.h"
#include "tests/support/Screen.h"

#include <SDL.h>
#include <gtest/gtest.h>

using namespace engine;

namespace {

// True while the test pushes its own events.
bool pushing = false;

void Push(SDL_Event e) {
    pushing = true;
    SDL_PushEvent(&e);
    pushing = false;
}

TEST(WindowInput, SdlEventsReachTheWorld) {
    SKIP_WITHOUT_DISPLAY();
    World world;
    const PresentationOptions o = support::TestWindow(320, 180, true);
    ASSERT_TRUE(InstallPresentation(world, o).ok());
    for (int i = 0; i < 3; ++i) world.RunFrame(1.0 / 60);  // the window's own map and focus events
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    ASSERT_NE(window, nullptr);
    const Uint32 id = SDL_GetWindowID(window);
    const int h = RenderSystem::Of(world)->screenHeight(), w = RenderSystem::Of(world)->screenWidth();
    InputState& in = Input::Of(world);
    // From here only the input and window events this test pushes get through. The display is shared with other
    // tests' windows and has no window manager: the real pointer, keys typed at another window and focus that
    // follows the pointer would otherwise reach this window at any moment.
    SDL_SetEventFilter(
        [](void*, SDL_Event* e) -> int {
            switch (e->type) {
                case SDL_KEYDOWN: case SDL_KEYUP: case SDL_TEXTINPUT: case SDL_MOUSEMOTION: case SDL_MOUSEBUTTONDOWN:
                case SDL_MOUSEBUTTONUP: case SDL_MOUSEWHEEL: case SDL_FINGERDOWN: case SDL_FINGERUP: case SDL_FINGERMOTION:
                case SDL_WINDOWEVENT: return pushing;
                default: return 1;
            }
        },
        nullptr);

    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = id;
    e.key.keysym.sym = SDLK_UP;
    Push(e);
    e.key.keysym.sym = SDLK_a;
    Push(e);
    SDL_Event m{};
    m.type = SDL_MOUSEMOTION;
    m.motion.windowID = id;
    m.motion.x = 100;
    m.motion.y = 50;
    Push(m);
    SDL_Event f{};
    f.type = SDL_FINGERDOWN;
    f.tfinger.windowID = id;
    f.tfinger.fingerId = 77;
    f.tfinger.x = 0.5f;
    f.tfinger.y = 0.25f;
    Push(f);
    world.RunFrame(1.0 / 60);
    // The frame has ended, so the per-frame parts are cleared; held state remains.
    EXPECT_TRUE(in.GetKey(KeyCode::UpArrow));
    EXPECT_TRUE(in.GetKey(KeyCode::A));
    EXPECT_EQ(in.mousePosition(), (Vector2{100, float(h - 50)}));
    ASSERT_EQ(in.touchCount(), 1);
    EXPECT_EQ(in.GetTouch(0).fingerId, 0) << "fingers get small ids";
    EXPECT_NEAR(in.GetTouch(0).position.x, w * 0.5f, 1);
    EXPECT_NEAR(in.GetTouch(0).position.y, h * 0.75f, 1);

    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.windowID = id;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    Push(focus);
    world.RunFrame(1.0 / 60);
    EXPECT_FALSE(world.focused());

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    world.RunFrame(1.0 / 60);
    EXPECT_TRUE(world.app().quitRequested());
    SDL_SetEventFilter(nullptr, nullptr);
}

}  // namespace
