// A rider who joined a room by its code sees the host's rider: the world scene drawn by the real renderer in a
// window (Mesa under Xvfb), with the host in another World of this process, through the real services and relay.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "engine/content/Content.h"
#include "engine/core/World.h"
#include "engine/net/NetworkedObject.h"
#include "engine/prefs/Prefs.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/Window.h"
#include "engine/services/ServicesClient.h"
#include "engine/ui/Presentation.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/SessionRelay.h"
#include "game/Física/Scripts/MotoController.h"
#include "game/Outros Scripts/PrefsKeys.h"
#include "tests/services/AwaitTask.h"
#include "tests/services/ServerProcess.h"
#include "tests/support/Screen.h"

using namespace engine;
using servicestest::Await;
using servicestest::ServerProcess;

namespace {

constexpr int W = 1280, H = 720;

MotoController* RemoteVehicle(World& w) {
    for (MotoController* m : w.FindObjectsOfType<MotoController>())
        if (!m->IsOwner()) return m;
    return nullptr;
}

}  // namespace

TEST(TwoRiderScreenshot, TheJoinedRiderSeesTheHostsRiderAhead) {
    SKIP_WITHOUT_DISPLAY();
    ServerProcess server;
    services::ServicesOptions so;
    so.url = server.url();
    services::ServicesClient::SetDefaultOptions(so);
    auto content = Content::Load(RL_SOURCE_CONTENT_DIR);
    ASSERT_TRUE(content.ok()) << content.error;

    WorldOptions ho;
    ho.name = "host";
    ho.logEcho = false;
    World host(ho);
    Content::Install(host, content.value());
    host.prefs().SetInt(PrefsKeys::Mode, PrefsKeys::ModeHostRelay);
    host.prefs().SetString(PrefsKeys::LobbyName, "Praia\xE2\x80\x8B");
    host.prefs().SetString(PrefsKeys::playername, "Ana");
    ASSERT_TRUE(host.scenes().LoadSceneNow(host, 2).ok());

    WorldOptions ro;
    ro.name = "rider";
    ro.logEcho = false;
    ro.headless = false;
    World rider(ro);
    Content::Install(rider, content.value());
    const PresentationOptions po = support::TestWindow(W, H);
    ASSERT_TRUE(InstallPresentation(rider, po).ok());
    RenderSystem* render = RenderSystem::Of(rider);

    auto run = [&](const std::function<bool()>& pred, double limit) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
        while (std::chrono::steady_clock::now() < end && !pred()) {
            host.RunFrame(1.0 / 60);
            rider.RunFrame(1.0 / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return pred();
    };
    ASSERT_TRUE(run([&] { return MotoController::Owner.get(host).get() != nullptr; }, 10));
    rider.prefs().SetInt(PrefsKeys::Mode, PrefsKeys::ModeJoinByCode);
    rider.prefs().SetString(PrefsKeys::ID, SessionRelay::Lobby.get(host).LobbyCode);
    ASSERT_TRUE(rider.scenes().LoadSceneNow(rider, 2).ok());
    ASSERT_TRUE(run([&] { return RemoteVehicle(rider) && MotoController::Owner.get(rider).get(); }, 15));
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            host.RunFrame(1.0 / 60);
            rider.RunFrame(1.0 / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    // The host rides up to a spot ahead of the rider, a little to the right; its pose reaches the rider and the
    // rider's camera settles behind its own vehicle.
    MotoController* mine = MotoController::Owner.get(rider).get();
    Vector3 ahead = mine->transform().position() + mine->transform().forward() * 12.0f + mine->transform().right() * 2.0f;
    ahead.y = 0.6f;
    MotoController::Owner.get(host)->transform().SetPosition(ahead);
    frames(150);
    // On a busy machine the frames come slowly and the pose may still be on its way: wait until the copy stands
    // where the host's rider is, then let the camera settle again.
    ASSERT_TRUE(run([&] {
        MotoController* copy = RemoteVehicle(rider);
        return copy && Vector3::Distance(copy->transform().position(),
                                         MotoController::Owner.get(host)->transform().position()) < 0.5f;
    }, 30)) << "the host's pose reaches the rider";
    frames(30);
    Camera* camera = rider.FindWithTag("MainCamera")->GetComponent<Camera>();
    ASSERT_NE(camera, nullptr);
    // The same frame twice, drawn with and without the host's vehicle: it makes the difference where it stands.
    auto frame = [&] {
        render->RequestCapture();
        rider.RunFrame(0);
        return render->capture();
    };
    const Picture with = frame();
    ASSERT_EQ(with.width, W);
    if (const char* dir = std::getenv("RL_TEST_SCREENSHOTS")) (void)RenderSystem::SavePng(with, std::string(dir) + "/two-riders.png");
    MotoController* remote = RemoteVehicle(rider);
    const Vector3 at = camera->WorldToScreenPoint(remote->transform().position() + Vector3{0, 0.8f, 0}, W, H);
    ASSERT_GT(at.z, 0) << "the host's rider is in front of the camera";
    remote->sceneObject().SetActive(false);
    const Picture without = frame();

    int near = 0, far = 0;  // changed pixels near the host's rider and elsewhere
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint8_t* a = &with.rgba[(size_t(y) * W + x) * 4];
            const uint8_t* b = &without.rgba[(size_t(y) * W + x) * 4];
            if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) < 30) continue;
            const bool close = std::abs(x - at.x) < 160 && std::abs(y - at.y) < 160;  // both from the top-left
            (close ? near : far)++;
        }
    EXPECT_GT(near, 300) << "the host's rider is drawn where the rider's camera sees it (" << at.x << ", " << at.y << ")";
    (void)far;  // its shadow and name plate change the frame further away
}
