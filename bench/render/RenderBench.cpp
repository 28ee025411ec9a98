// Renderer figures.
//   render.cpu_ms_2000_objects        our CPU work per frame (cameras, gathering, culling, batching) for 2,000
//                                     renderers, median of 300 frames, headless so no driver time is included;
//   render.cpu_ratio_2000_objects     the same against a baseline measured in the same run: only reading the
//                                     2,000 world poses (the least any renderer must do);
//   render.frame_ms_lookdev           whole frame of the look-dev scene in a 1280 × 720 window (llvmpipe under
//                                     Xvfb), median of 300 frames, with its split into render.lookdev_cpu_ms and
//                                     render.lookdev_driver_ms (GL calls, pixel work and swap), and as a ratio
//                                     against a sky-only frame in the same window size measured in the same run
//                                     (render.frame_ratio_lookdev_vs_sky_only).
// Usage: bench_render [--list] [--filter PREFIX]
#include "engine/content/Content.h"
#include "engine/core/World.h"
#include "engine/render/Camera.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/QualitySettings.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/Window.h"
#include "engine/ui/Presentation.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace engine;
using Clock = std::chrono::steady_clock;

namespace {

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

bool Wanted(const std::string& filter, const char* name) { return filter.empty() || std::string(name).rfind(filter, 0) == 0; }

void CpuFigures(const std::string& filter) {
    if (!Wanted(filter, "render.cpu")) return;
    World world;
    auto r = RenderSystem::CreateHeadless(1280, 720);
    RenderSystem* render = r.get();
    world.AddSystem(std::move(r));
    SceneObject& cam = world.CreateObject("Camera");
    cam.AddComponent<Camera>()->farClipPlane = 400;
    cam.transform().SetPosition({0, 15, -60});
    cam.transform().LookAt(Vector3{0, 0, 20});
    const char* meshes[] = {"box", "sphere", "cylinder", "ramp"};
    const char* textures[] = {"", "checker", "", "asphalt"};
    std::vector<Transform*> transforms;
    // 2,000 objects in a 40 × 50 field in front of the camera, as children of 50 row objects (a real hierarchy).
    for (int row = 0; row < 50; ++row) {
        SceneObject& parent = world.CreateObject("Row");
        parent.transform().SetPosition({0, 0, float(row) * 2.5f});
        for (int i = 0; i < 40; ++i) {
            SceneObject& o = world.CreateObject("Object", &parent.transform());
            o.transform().SetLocalPosition({float(i) * 2.5f - 50, 0.5f, 0});
            o.transform().SetLocalEulerAngles({0, float(i * 7 % 360), 0});
            auto* mr = o.AddComponent<MeshRenderer>();
            mr->mesh = meshes[(row + i) % 4];
            mr->materials.resize(1);
            mr->materials[0].color = Color{float(i % 5) / 5, float(row % 7) / 7, 0.5f, 1};
            mr->materials[0].mainTexture = textures[(row * 3 + i) % 4];
            transforms.push_back(&o.transform());
        }
    }
    world.RunFrames(5);
    std::vector<double> build, baseline;
    volatile float sink = 0;
    for (int f = 0; f < 300; ++f) {
        // Something moves every frame, as in play.
        transforms[size_t(f) % transforms.size()]->SetLocalEulerAngles({0, float(f), 0});
        auto t0 = Clock::now();
        render->BuildFrame();
        auto t1 = Clock::now();
        for (Transform* t : transforms) {
            const Vector3 p = t->position();
            const Quaternion q = t->rotation();
            const Vector3 s = t->lossyScale();
            sink = sink + p.x + q.w + s.y;
        }
        auto t2 = Clock::now();
        build.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        baseline.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    size_t drawn = 0;
    for (size_t i = 0; i < render->lastFrame().batchCount; ++i) drawn += render->lastFrame().batches[i].instances.size();
    const double cpu = Median(build), base = Median(baseline);
    if (Wanted(filter, "render.cpu_ms_2000_objects")) std::printf("BENCH render.cpu_ms_2000_objects %.3f ms\n", cpu);
    if (Wanted(filter, "render.cpu_ratio_2000_objects")) std::printf("BENCH render.cpu_ratio_2000_objects %.2f x\n", base > 0 ? cpu / base : 0);
    std::fprintf(stderr, "render bench: %zu of 2000 objects drawn in %zu batches; pose reading alone %.3f ms\n", drawn,
                 render->lastFrame().batchCount, base);
}

void LookDevFigures(const std::string& filter) {
    if (!Wanted(filter, "render.frame_ms_lookdev") && !Wanted(filter, "render.lookdev")) return;
    if (!Window::DisplayAvailable()) {
        std::fprintf(stderr, "render bench: no display, skipping the look-dev frame time (run under xvfb-run)\n");
        return;
    }
    std::ifstream f(std::string(RL_SOURCE_CONTENT_DIR) + "/scenes/9.json");
    std::stringstream text;
    text << f.rdbuf();
    auto content = std::make_shared<Content>();
    if (auto r = content->AddSceneFromString(9, text.str(), "scenes/9.json"); !r.ok()) {
        std::fprintf(stderr, "render bench: look-dev scene: %s\n", r.error.c_str());
        return;
    }
    World world;
    Content::Install(world, content);
    PresentationOptions o;
    o.headless = false;
    o.sound = false;
    o.window.vsync = false;
    if (auto r = InstallPresentation(world, o); !r.ok()) {
        std::fprintf(stderr, "render bench: %s\n", r.error.c_str());
        return;
    }
    world.scenes().sceneCount = 10;
    if (auto r = world.scenes().LoadSceneNow(world, 9); !r.ok()) {
        std::fprintf(stderr, "render bench: %s\n", r.error.c_str());
        return;
    }
    RenderSystem* render = RenderSystem::Of(world);
    for (int i = 0; i < 10; ++i) world.RunFrame(1.0 / 60);  // shaders, textures and shadow map settle
    std::vector<double> frame, cpu, driver;
    for (int i = 0; i < 300; ++i) {
        auto t0 = Clock::now();
        world.RunFrame(1.0 / 60);
        frame.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        cpu.push_back(render->lastCpuMs());
        driver.push_back(render->lastDriverMs());
    }
    // The medium and low quality levels, for comparison.
    double byLevel[3] = {Median(frame), 0, 0};
    for (int q = 1; q < 3; ++q) {
        QualitySettings::SetQualityLevel(world, q);
        std::vector<double> t;
        for (int i = 0; i < 110; ++i) {
            auto t0 = Clock::now();
            world.RunFrame(1.0 / 60);
            if (i >= 10) t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        byLevel[q] = Median(t);
    }
    // Baseline in the same run and window size: a frame with only the sky (clear, sky pass, swap).
    std::vector<double> empty;
    {
        World bare;
        if (InstallPresentation(bare, o).ok()) {
            bare.CreateObject("Camera").AddComponent<Camera>();
            for (int i = 0; i < 110; ++i) {
                auto t0 = Clock::now();
                bare.RunFrame(1.0 / 60);
                if (i >= 10) empty.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            }
        }
    }
    std::printf("BENCH render.frame_ms_lookdev %.2f ms\n", Median(frame));
    std::printf("BENCH render.frame_ms_lookdev_quality1 %.2f ms\n", byLevel[1]);
    std::printf("BENCH render.frame_ms_lookdev_quality2 %.2f ms\n", byLevel[2]);
    if (!empty.empty()) std::printf("BENCH render.frame_ratio_lookdev_vs_sky_only %.2f x\n", Median(frame) / Median(empty));
    std::printf("BENCH render.lookdev_cpu_ms %.3f ms\n", Median(cpu));
    std::printf("BENCH render.lookdev_driver_ms %.2f ms\n", Median(driver));
}

}  // namespace

int main(int argc, char** argv) {
    std::string filter;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--list") == 0) {
            for (const char* n : {"render.cpu_ms_2000_objects", "render.cpu_ratio_2000_objects", "render.frame_ms_lookdev",
                                  "render.frame_ratio_lookdev_vs_sky_only", "render.frame_ms_lookdev_quality1",
                                  "render.frame_ms_lookdev_quality2", "render.lookdev_cpu_ms",
                                  "render.lookdev_driver_ms"})
                std::printf("%s\n", n);
            return 0;
        }
        if (std::strcmp(argv[i], "--filter") == 0 && i + 1 < argc) filter = argv[++i];
    }
    CpuFigures(filter);
    LookDevFigures(filter);
    return 0;
}
