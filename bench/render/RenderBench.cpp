// Renderer figures.
//   render.cpu_ms_2000_objects        our CPU work per frame (cameras, gathering, culling, batching) for 2,000
//                                     renderers, median of 300 frames, headless so no driver time is included;
//   render.cpu_ratio_2000_objects     the same against a baseline measured in the same run: only reading the
//                                     2,000 world poses (the least any renderer must do);
//   render.frame_ms_lookdev           whole frame of the look-dev scene in a 1280 × 720 window (llvmpipe under
//                                     Xvfb), median of 300 frames, with its split into render.lookdev_cpu_ms and
//                                     render.lookdev_driver_ms (GL calls, pixel work and swap), and as a ratio
//                                     against a sky-only frame in the same window size measured in the same run
//                                     (render.frame_ratio_lookdev_vs_sky_only); render.frame_ms_lookdev_no_msaa is the
//                                     high level without anti-aliasing, what the samples cost;
//   render.frame_ms_town             whole frame of the world scene (scene 2) in a 1280 × 720 window with 16 riders
//                                     in view (the local host's own and 15 remote copies ahead of it, each owned by
//                                     a client World in this process that sends its poses, so they stand as riders),
//                                     median of 200 frames, physics, network and game logic included; with
//                                     render.frame_ratio_town_vs_lookdev against the look-dev frame of the same run,
//                                     render.town_cpu_share (our CPU work over the whole frame);
//   render.cpu_ms_town_16             our CPU work per frame in that scene (brain, gathering, culling, batching,
//                                     sorting, name plates, overlay building), median of the same frames, and
//                                     render.cpu_ratio_town_16 against reading every renderer's world pose once;
//   render.draws_town, render.tris_town   draw calls and triangles the backend sent in the last of those frames
//                                     (shadow pass, scene, sky, plates, overlay).
// Usage: bench_render [--list] [--filter PREFIX]
#include "engine/content/Content.h"
#include "engine/core/World.h"
#include "engine/render/Camera.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/QualitySettings.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/Window.h"
#include "engine/net/MemoryNetwork.h"
#include "engine/net/MemoryTransport.h"
#include "engine/net/NetworkManager.h"
#include "engine/prefs/Prefs.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/TextMesh.h"
#include "engine/ui/Text.h"
#include "engine/ui/Presentation.h"
#include "game/Física/Scripts/MotoController.h"
#include "tests/support/PeerLoop.h"
#include "tests/support/Scenario.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

double lookDevFrameMs = 0;  // the look-dev frame of this run, the town's baseline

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
    // What the anti-aliasing costs: the high level again without samples.
    double noMsaa = 0;
    {
        QualityLevel high = QualitySettings::Level(0);
        high.msaaSamples = 0;
        QualitySettings::SetLevels(world, {high});
        QualitySettings::SetQualityLevel(world, 0);
        std::vector<double> t;
        for (int i = 0; i < 110; ++i) {
            auto t0 = Clock::now();
            world.RunFrame(1.0 / 60);
            if (i >= 10) t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        noMsaa = Median(t);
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
    lookDevFrameMs = Median(frame);
    std::printf("BENCH render.frame_ms_lookdev %.2f ms\n", Median(frame));
    std::printf("BENCH render.frame_ms_lookdev_quality1 %.2f ms\n", byLevel[1]);
    std::printf("BENCH render.frame_ms_lookdev_quality2 %.2f ms\n", byLevel[2]);
    std::printf("BENCH render.frame_ms_lookdev_no_msaa %.2f ms\n", noMsaa);
    if (!empty.empty()) std::printf("BENCH render.frame_ratio_lookdev_vs_sky_only %.2f x\n", Median(frame) / Median(empty));
    std::printf("BENCH render.lookdev_cpu_ms %.3f ms\n", Median(cpu));
    std::printf("BENCH render.lookdev_driver_ms %.2f ms\n", Median(driver));
}

void TownFigures(const std::string& filter) {
    const bool any = Wanted(filter, "render.frame_ms_town") || Wanted(filter, "render.cpu_ms_town") ||
                     Wanted(filter, "render.draws_town") || Wanted(filter, "render.tris_town") ||
                     Wanted(filter, "render.town") || Wanted(filter, "render.frame_ratio_town");
    if (!any) return;
    if (!Window::DisplayAvailable()) {
        std::fprintf(stderr, "render bench: no display, skipping the town frame (run under xvfb-run)\n");
        return;
    }
    auto content = support::GameContent();
    if (!content) {
        std::fprintf(stderr, "render bench: game content: %s\n", support::GameContentError().c_str());
        return;
    }
    WorldOptions wo;
    wo.name = "town";
    wo.logEcho = std::getenv("RL_BENCH_LOG") != nullptr;
    wo.seed = 5;
    World world(wo);
    Content::Install(world, content);
    world.prefs().SetInt("Mode", 2);   // a local host riding vehicle 0
    world.prefs().SetInt("IdBike", 0);
    PresentationOptions o;
    o.headless = false;
    o.sound = false;
    o.window.vsync = false;
    if (auto r = InstallPresentation(world, o); !r.ok()) {
        std::fprintf(stderr, "render bench: %s\n", r.error.c_str());
        return;
    }
    // Every frame is drawn and timed, also those the scene's DrawOnChange would keep on screen.
    RenderSystem::Of(world)->SetDrawOnChange(false);
    MemoryNetwork memory;
    NetworkManager::Of(world).SetTransport(memory.CreateTransport());
    if (auto r = world.scenes().LoadSceneNow(world, 2); !r.ok()) {
        std::fprintf(stderr, "render bench: %s\n", r.error.c_str());
        return;
    }
    for (int i = 0; i < 60; ++i) world.RunFrame(1.0 / 60);
    MotoController* own = nullptr;
    for (MotoController* m : world.FindObjectsOfType<MotoController>())
        if (m->IsOwner()) own = m;
    if (!own) {
        std::fprintf(stderr, "render bench: the local host has no vehicle in the world scene\n");
        return;
    }
    // Fifteen riders of other players in three rows of five ahead of our own, each with a name plate. Each is owned
    // by a client World of its own in this process that joined our host over the memory network: the owner keeps
    // its vehicle up and sends poses, and our copies are shown from those poses, as a player sees other riders.
    // The owners stand on flat ground of their own at the street's height; only our host's frame is timed.
    const Vector3 at = own->transform().position(), ahead = own->transform().forward(), side = own->transform().right();
    const float yaw = own->transform().eulerAngles().y;
    std::vector<std::unique_ptr<World>> owners;
    NetworkManager::Of(world).capacity = 16;  // the scene's room holds fewer; this one has room for all sixteen
    auto runAll = [&](int frames) {
        for (int f = 0; f < frames; ++f) {
            world.RunFrame(1.0 / 60);
            for (auto& o : owners) o->RunFrame(1.0 / 60);
        }
    };
    for (int i = 0; i < 15; ++i) {
        owners.push_back(std::make_unique<World>(support::Quiet("owner" + std::to_string(i), 100 + uint64_t(i))));
        support::VehiclePeer peer = support::PrepareVehiclePeer(*owners.back(), memory, "StreetBike");
        if (!peer.ok() || !peer.net->StartClient()) {
            std::fprintf(stderr, "render bench: rider %d cannot join: %s\n", i, peer.ok() ? "no client start" : peer.error.c_str());
            return;
        }
    }
    for (int f = 0; f < 600; ++f) {
        bool all = true;
        for (auto& o : owners) all = all && NetworkManager::Of(*o).IsConnectedClient();
        if (all) break;
        runAll(1);
    }
    for (int i = 0; i < 15; ++i) {
        NetworkManager& client = NetworkManager::Of(*owners[size_t(i)]);
        if (!client.IsConnectedClient()) {
            std::fprintf(stderr, "render bench: rider %d did not join the host\n", i);
            return;
        }
        Vector3 p = at + ahead * (9.0f + 4.0f * float(i / 5)) + side * (-6.0f + 3.0f * float(i % 5));
        p.y = 0.3f;
        if (!support::SpawnVehicle(NetworkManager::Of(world), "StreetBike", p, yaw, client.LocalClientId())) {
            std::fprintf(stderr, "render bench: rider %d's vehicle does not spawn\n", i);
            return;
        }
    }
    runAll(120);  // the owners' vehicles arrive, settle on their wheels and their poses reach our copies
    // Each remote rider carries the game's own name plate with the name its owner published.
    runAll(60);
    RenderSystem* render = RenderSystem::Of(world);
    std::vector<double> frame, cpu, baseline;
    volatile float sink = 0;
    const auto renderers = world.FindObjectsOfType<MeshRenderer>();
    for (int i = 0; i < 200; ++i) {
        for (auto& o : owners) o->RunFrame(1.0 / 60);
        auto t0 = Clock::now();
        world.RunFrame(1.0 / 60);
        auto t1 = Clock::now();
        for (MeshRenderer* r : renderers) {
            const Transform& t = r->transform();
            const Vector3 p = t.position();
            const Quaternion q = t.rotation();
            const Vector3 sc = t.lossyScale();
            sink = sink + p.x + q.w + sc.y;
        }
        auto t2 = Clock::now();
        frame.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        baseline.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        cpu.push_back(render->lastCpuMs());
    }
    // RL_BENCH_SHOT=FILE keeps the last town frame for a look.
    if (const char* shot = std::getenv("RL_BENCH_SHOT")) {
        render->RequestCapture();
        for (auto& o : owners) o->RunFrame(1.0 / 60);
        world.RunFrame(1.0 / 60);
        (void)RenderSystem::SavePng(render->capture(), shot);
    }
    size_t riders = 0, plates = render->lastFrame().texts.size();
    for (MotoController* m : world.FindObjectsOfType<MotoController>()) riders += m->isActiveAndEnabled() ? 1 : 0;
    const double f = Median(frame), c = Median(cpu), b = Median(baseline);
    std::printf("BENCH render.frame_ms_town %.2f ms\n", f);
    if (lookDevFrameMs > 0) std::printf("BENCH render.frame_ratio_town_vs_lookdev %.2f x\n", f / lookDevFrameMs);
    std::printf("BENCH render.town_cpu_share %.3f\n", f > 0 ? c / f : 0);
    std::printf("BENCH render.cpu_ms_town_16 %.3f ms\n", c);
    if (b > 0) std::printf("BENCH render.cpu_ratio_town_16 %.2f x\n", c / b);
    std::printf("BENCH render.draws_town %zu\n", render->backend().drawCalls());
    std::printf("BENCH render.tris_town %zu\n", render->backend().triangles());
    std::fprintf(stderr, "render bench: town with %zu riders, %zu name plates on screen, %zu renderers, %zu batches, "
                 "%d-sample anti-aliasing; reading their poses alone %.3f ms\n",
                 riders, plates, renderers.size(), render->lastFrame().batchCount, render->backend().msaaSamples(), b);
}

}  // namespace

int main(int argc, char** argv) {
    std::string filter;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--list") == 0) {
            for (const char* n : {"render.cpu_ms_2000_objects", "render.cpu_ratio_2000_objects", "render.frame_ms_lookdev",
                                  "render.frame_ratio_lookdev_vs_sky_only", "render.frame_ms_lookdev_quality1",
                                  "render.frame_ms_lookdev_quality2", "render.frame_ms_lookdev_no_msaa", "render.lookdev_cpu_ms",
                                  "render.lookdev_driver_ms", "render.frame_ms_town", "render.frame_ratio_town_vs_lookdev",
                                  "render.town_cpu_share", "render.cpu_ms_town_16", "render.cpu_ratio_town_16",
                                  "render.draws_town", "render.tris_town"})
                std::printf("%s\n", n);
            return 0;
        }
        if (std::strcmp(argv[i], "--filter") == 0 && i + 1 < argc) filter = argv[++i];
    }
    CpuFigures(filter);
    LookDevFigures(filter);
    TownFigures(filter);
    return 0;
}
