// The town drawn by the real renderer in a window (Mesa under Xvfb): every surface wears its generated texture,
// and the town fills the view where it stands. RL_TEST_SCREENSHOTS=DIR keeps the pictures (docs/town*.png).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/render/Camera.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/TextureLibrary.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Presentation.h"
#include "tests/support/Screen.h"
#include "tests/support/WorldKit.h"

using namespace worldtest;

namespace {

constexpr int W = 1280, H = 720;

struct Shot {
    const char* file;
    Vector3 eye;
    Vector3 target;
    float fov;
};

}  // namespace

TEST(TownTextures, EveryTextureTheTownWearsLoads) {
    WorldRide ride;
    SceneObject* town = ride.w().Find("Town");
    ASSERT_NE(town, nullptr);
    std::set<std::string> names;
    for (MeshRenderer* r : town->GetComponentsInChildren<MeshRenderer>(true))
        for (const Material& m : r->materials)
            if (!m.mainTexture.empty()) names.insert(m.mainTexture);
    EXPECT_GE(names.size(), 8u) << "asphalt, paving, kerb, grass, facades, roofs, barrier, lane lines";
    for (const std::string& n : names) {
        auto t = TextureLibrary::Get(n);
        ASSERT_TRUE(t.ok()) << t.error;
        EXPECT_GE(t.value()->width, 64) << n;
    }
}

TEST(TownScreenshot, TheTownFillsTheViewWithStreetsBuildingsAndThePark) {
    SKIP_WITHOUT_DISPLAY();
    WorldRide ride;
    World& w = ride.w();
    ASSERT_TRUE(InstallPresentation(w, support::TestWindow(W, H)).ok());
    RenderSystem* render = RenderSystem::Of(w);
    SceneObject& eye = w.CreateObject("Screenshot Camera");
    auto* camera = eye.AddComponent<Camera>();
    camera->depth = 100;
    camera->fieldOfView = 55;

    ASSERT_NE(ride.Own(), nullptr);
    // The pictures show the town, not the riding controls over it.
    for (Canvas* c : w.FindObjectsOfType<Canvas>()) c->sceneObject().SetActive(false);

    const Shot shots[] = {
        {"town.png", {210, 105, -150}, {-60, 0, 80}, 55},
        {"town-street.png", {-4, 1.7f, 60}, {-4, 4, 200}, 60},
        {"town-park.png", {253, 1.4f, -309}, {239, 3.0f, -321}, 50},
    };
    for (const Shot& s : shots) {
        // For the park picture the rider is in the air over the long jump, on the way to its landing.
        if (std::string(s.file) == "town-park.png") ride.Place({240, 3.6f, -320}, 0, {0, 2.5f, 15});
        eye.transform().SetPositionAndRotation(s.eye, Quaternion::LookRotation(s.target - s.eye));
        camera->fieldOfView = s.fov;
        ride.Run(0.1);  // the renderer settles (shadow map, uploads)
        SceneObject* town = w.Find("Town");
        ASSERT_NE(town, nullptr);
        auto frame = [&] {
            render->RequestCapture();
            w.RunFrame(0);
            return render->capture();
        };
        const Picture with = frame();
        ASSERT_EQ(with.width, W) << s.file;
        if (const char* dir = std::getenv("RL_TEST_SCREENSHOTS")) (void)RenderSystem::SavePng(with, std::string(dir) + "/" + s.file);
        town->SetActive(false);
        const Picture without = frame();
        town->SetActive(true);
        // The same view in plain colours: every surface of the town without its texture.
        std::vector<std::pair<Material*, std::string>> textured;
        for (MeshRenderer* r : town->GetComponentsInChildren<MeshRenderer>(true))
            for (Material& m : r->materials)
                if (!m.mainTexture.empty()) textured.push_back({&m, std::exchange(m.mainTexture, std::string())});
        const Picture plain = frame();
        for (auto& [m, name] : textured) m->mainTexture = name;

        // Below the horizon the town is what one sees: most pixels change without it. Its textures add detail:
        // neighbouring pixels differ (grain, joints, windows) far more often than in plain colours.
        int changed = 0, total = 0, grain = 0, plainGrain = 0;
        auto luma = [](const Picture& p, int x, int y) {
            const uint8_t* q = &p.rgba[(size_t(y) * W + x) * 4];
            return 0.2126f * q[0] + 0.7152f * q[1] + 0.0722f * q[2];
        };
        for (int y = H / 2; y < H; y += 2)
            for (int x = 0; x + 1 < W; x += 2) {
                const uint8_t* a = &with.rgba[(size_t(y) * W + x) * 4];
                const uint8_t* b = &without.rgba[(size_t(y) * W + x) * 4];
                ++total;
                if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 30) ++changed;
                if (std::fabs(luma(with, x, y) - luma(with, x + 1, y)) > 3) ++grain;
                if (std::fabs(luma(plain, x, y) - luma(plain, x + 1, y)) > 3) ++plainGrain;
            }
        EXPECT_GT(changed, total / 2) << s.file << ": the town is drawn in the lower half of the view";
        EXPECT_GT(grain, plainGrain * 3 / 2) << s.file << ": textured surfaces (" << grain << " against " << plainGrain
                                             << " pixel steps in plain colours)";
    }
}
