// The world scene as a player leaves it standing, in a real window: with nothing moving, the picture on screen is
// kept and drawn again only at the keep-alive, while what happens meanwhile (a chat line, the rider pulling away)
// is drawn the frame it happens.
#include <gtest/gtest.h>

#include "engine/content/Content.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/input/KeyCode.h"
#include "engine/net/MemoryNetwork.h"
#include "engine/net/MemoryTransport.h"
#include "engine/net/NetworkManager.h"
#include "engine/prefs/Prefs.h"
#include "engine/render/RenderSystem.h"
#include "game/0Cenas/Motos/Systems/Chat/Scripts/Console.h"
#include "tests/support/Scenario.h"
#include "tests/support/Screen.h"

using namespace engine;

TEST(IdleRider, TheStillWorldIsDrawnRarelyAndEveryChangeAtOnce) {
    SKIP_WITHOUT_DISPLAY();
    MemoryNetwork memory;
    double now = 0;
    memory.SetClock([&] { return now; });
    World w(support::Quiet("idle", 11));
    w.prefs().SetInt("Mode", 2);
    w.prefs().SetInt("IdBike", 0);
    Content::Install(w, support::GameContent());
    ASSERT_TRUE(InstallPresentation(w, support::TestWindow(320, 180)).ok());
    ASSERT_TRUE(support::GameContent()->LoadScene(w, 2).ok());
    NetworkManager::Of(w).SetTransport(memory.CreateTransport());
    bool throttle = false;
    auto run = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            now += 1.0 / 60;
            if (throttle) Input::Of(w).SetKey(KeyCode::UpArrow, true);
            w.RunFrame(1.0 / 60);
        }
    };
    RenderSystem* render = RenderSystem::Of(w);
    run(240);   // the scene loads and the rider settles on its stand
    const long long drawn = render->framesDrawn(), kept = render->framesKept();
    run(240);
    EXPECT_LE(render->framesDrawn() - drawn, 4) << "4 s of a still world: about a frame every 2 s";
    EXPECT_GE(render->framesKept() - kept, 236);

    Console* console = w.FindObjectOfType<Console>();
    ASSERT_NE(console, nullptr);
    console->MessageAppend("Ana: oi");
    run(1);
    EXPECT_TRUE(render->lastFrameDrawn()) << "a chat line is drawn the frame it arrives";
    run(1);
    EXPECT_FALSE(render->lastFrameDrawn());

    throttle = true;
    run(10);
    const long long riding = render->framesDrawn();
    run(60);
    EXPECT_EQ(render->framesDrawn() - riding, 60) << "riding away, every frame is drawn";
}
