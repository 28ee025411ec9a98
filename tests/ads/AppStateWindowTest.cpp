// The app-state notifier follows the real window: focus lost or minimised is background, focus gained foreground.
#include "engine/ads/Ads.h"
#include "engine/core/World.h"
#include "engine/render/Window.h"
#include "engine/ui/Presentation.h"
#include "tests/support/Screen.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

using namespace engine;

namespace {
// Marks the window events the test pushes (focus and minimise events carry no data of their own).
constexpr Sint32 kSentByTheTest = 0x5e17;
}  // namespace

TEST(AppStateWindow, FocusAndMinimiseEventsOfTheWindowReachTheNotifier) {
    SKIP_WITHOUT_DISPLAY();
    World world;
    const PresentationOptions o = support::TestWindow(320, 180, true);
    ASSERT_TRUE(InstallPresentation(world, o).ok());
    for (int i = 0; i < 3; ++i) world.RunFrame(1.0 / 60);  // the window's own map and focus events
    // From here only the window events this test sends get through. On a display shared with other tests' windows
    // (and no window manager) the focus follows the pointer to whichever window was mapped last, so real focus
    // changes of this window arrive at any moment.
    SDL_SetEventFilter(
        [](void*, SDL_Event* e) -> int {
            if (e->type != SDL_WINDOWEVENT) return 1;
            switch (e->window.event) {
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                case SDL_WINDOWEVENT_FOCUS_LOST:
                case SDL_WINDOWEVENT_MINIMIZED:
                case SDL_WINDOWEVENT_HIDDEN:
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SHOWN: return e->window.data1 == kSentByTheTest;
                default: return 1;
            }
        },
        nullptr);
    world.SetFocus(true);
    std::vector<AppState> seen;
    Ads::Of(world).AppStateChanged.AddListener([&](AppState s) { seen.push_back(s); });
    const Uint32 id = SDL_GetWindowID(SDL_GL_GetCurrentWindow());

    struct Case { Uint8 event; AppState expected; };
    for (Case c : {Case{SDL_WINDOWEVENT_FOCUS_LOST, AppState::Background}, Case{SDL_WINDOWEVENT_FOCUS_GAINED, AppState::Foreground},
                   Case{SDL_WINDOWEVENT_MINIMIZED, AppState::Background}, Case{SDL_WINDOWEVENT_FOCUS_GAINED, AppState::Foreground}}) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = id;
        e.window.event = c.event;
        e.window.data1 = kSentByTheTest;
        SDL_PushEvent(&e);
        world.RunFrame(1.0 / 60);
        ASSERT_FALSE(seen.empty()) << int(c.event);
        EXPECT_EQ(seen.back(), c.expected) << int(c.event);
    }
    EXPECT_EQ(seen.size(), 4u);
    SDL_SetEventFilter(nullptr, nullptr);
}
