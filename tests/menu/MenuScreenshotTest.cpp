// The menu scene drawn by the real renderer in a window (Mesa under Xvfb), checked by its pixels: the main menu
// with its vehicle preview, and the room list with three rooms from the real services on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "engine/content/Content.h"
#include "engine/core/Application.h"
#include "engine/core/World.h"
#include "engine/prefs/Prefs.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/Window.h"
#include "engine/services/ServicesClient.h"
#include "engine/ui/Button.h"
#include "engine/ui/Presentation.h"
#include "game/Outros Scripts/PrefsKeys.h"
#include "tests/services/AwaitTask.h"
#include "tests/services/ServerProcess.h"
#include "tests/support/Screen.h"

using namespace engine;
using engine::services::ServicesClient;
using servicestest::Await;
using servicestest::ServerProcess;
using servicestest::TempDir;

namespace {

// The reference resolution: a canvas unit (x, y from the top-left) is one pixel.
constexpr int W = 1280, H = 720;

using support::Pixel;

// Mean colour around a point given in canvas units from the top-left.
Pixel At(const Picture& img, float cx, float cy, int half = 2) {
    return support::Mean(img, int(cx * W / 1280), int(cy * H / 720), half);
}

class MenuScreenshot : public ::testing::Test {
protected:
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<World> world;
    RenderSystem* render = nullptr;

    void SetUp() override {
        SKIP_WITHOUT_DISPLAY();
        server = std::make_unique<ServerProcess>();
        services::ServicesOptions so;
        so.url = server->url();
        so.dataDir = TempDir("menu-shot");
        ServicesClient::SetDefaultOptions(so);
        WorldOptions wo;
        wo.logEcho = false;
        wo.headless = false;
        world = std::make_unique<World>(wo);
        world->prefs().SetInt(PrefsKeys::npa, 0);
        world->prefs().SetString(PrefsKeys::LastVersion, Application::version());  // no news panel over the menu
        auto content = Content::Load(RL_SOURCE_CONTENT_DIR);
        ASSERT_TRUE(content.ok()) << content.error;
        Content::Install(*world, content.value());
        const PresentationOptions o = support::TestWindow(W, H);
        auto r = InstallPresentation(*world, o);
        ASSERT_TRUE(r.ok()) << r.error;
        render = RenderSystem::Of(*world);
        // Signed in as the start-up scene would have done, so the menu lists the rooms at once.
        ASSERT_TRUE(Await(*world, ServicesClient::For(*world).SignInAnonymously()).ok());
        ASSERT_TRUE(world->scenes().LoadSceneNow(*world, 1).ok());
    }
    void TearDown() override { world.reset(); }

    bool RunUntil(const std::function<bool()>& pred, double limit = 10) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
        while (std::chrono::steady_clock::now() < end) {
            if (pred()) return true;
            world->RunFrame(1.0 / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return pred();
    }
    Picture Frame(const char* name) {
        render->RequestCapture();
        world->RunFrame(1.0 / 60);
        // RL_TEST_SCREENSHOTS=DIR keeps the frames for a look.
        if (const char* dir = std::getenv("RL_TEST_SCREENSHOTS"))
            (void)RenderSystem::SavePng(render->capture(), std::string(dir) + "/" + name + ".png");
        return render->capture();
    }
};

}  // namespace

TEST_F(MenuScreenshot, MainMenuShowsItsButtonsAndTheVehiclePreview) {
    for (int i = 0; i < 20; ++i) world->RunFrame(1.0 / 60);
    const Picture img = Frame("menu");
    ASSERT_EQ(img.width, W);
    const Pixel play = At(img, 1110, 130), online = At(img, 1110, 205), select = At(img, 640, 630);
    EXPECT_GT(play.g, play.r + 0.2f) << "\"Jogar sozinho\" is green";
    EXPECT_GT(online.b, online.r + 0.3f) << "\"Jogar online\" is blue";
    EXPECT_GT(select.g, select.b + 0.1f) << "\"Selecionar\" is green";
    // The preview stands on the stage: its black tyres are there, the empty stage around them is not black.
    int tyre = 0;
    for (float x = 440; x <= 840; x += 8)
        for (float y = 260; y <= 500; y += 8) tyre += At(img, x, y, 0).luma() < 0.08f;
    EXPECT_GT(tyre, 20) << "the vehicle preview is drawn";
    EXPECT_GT(At(img, 160, 560).luma(), 0.12f) << "the stage, away from the vehicle";
}

TEST_F(MenuScreenshot, RoomListShowsThreeRoomsWithTheOtherVersionInRed) {
    engine::World hostWorld;
    services::ServicesOptions ho;
    ho.url = server->url();
    ho.dataDir = TempDir("menu-shot-host");
    ServicesClient host(hostWorld, ho);
    ASSERT_TRUE(Await(hostWorld, host.SignInAnonymously()).ok());
    auto open = [&](const std::string& name, int capacity, const std::string& version) {
        services::CreateLobbyOptions options;
        options.Data["VERSION"] = services::DataObject(services::DataVisibility::Public, version);
        ASSERT_TRUE(Await(hostWorld, host.CreateLobby(name, capacity, options)).ok());
    };
    open("Praia\xE2\x80\x8B", 5, Application::version());
    open("Serra\xE2\x80\x8B", 8, Application::version());
    open("Antiga\xE2\x80\x8B", 5, "0.0.1");  // newest, listed first
    ASSERT_TRUE(RunUntil([&] { return world->log().Contains("Room list: 3 rooms listed"); }));
    Transform* online = nullptr;
    for (SceneObject* r : world->roots())
        if (r->name == "UI") online = r->transform().Find("MainMenu/Online");
    ASSERT_NE(online, nullptr);
    world->log().Clear();
    online->sceneObject().GetComponent<Button>()->onClick.Invoke();  // opening the list reloads it
    ASSERT_TRUE(RunUntil([&] { return world->log().Contains("Room list: 3 rooms listed"); }));
    for (int i = 0; i < 3; ++i) world->RunFrame(1.0 / 60);
    const Picture img = Frame("room-list");
    // Entries are 64 units tall, 8 apart, from the top of the list (140) plus its padding.
    auto rowY = [](int i) { return 180.0f + 72.0f * i; };
    const Pixel other = At(img, 700, rowY(0)), same1 = At(img, 700, rowY(1)), same2 = At(img, 700, rowY(2));
    const Pixel empty = At(img, 700, rowY(3));
    EXPECT_GT(other.r, 0.8f);
    EXPECT_LT(other.g, 0.2f);
    for (const Pixel& p : {same1, same2}) {
        EXPECT_LT(p.r, 0.4f);
        EXPECT_GT(p.luma(), empty.luma() + 0.03f) << "an entry is lighter than the empty list";
    }
    // One player of five or eight: the fill indicator at the right end of the entry is green.
    const Pixel fill = At(img, 930, rowY(1), 1);
    EXPECT_GT(fill.g, fill.r + 0.3f);
}
