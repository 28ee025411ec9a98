// Cost of a crash in a room of 16 riders: building one crash figure, and the physics step with the 16 riders'
// figures tumbling against the same room without them. Prints "BENCH <name> <value> <unit>" lines.
//   bench_crash [--list] [--filter PREFIX]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/content/Content.h"
#include "engine/core/World.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "game/Física/Scripts/MotoAnimController.h"
#include "game/Física/Scripts/MotoController.h"
#include "game/Física/Scripts/MotoStatus.h"

using namespace engine;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::shared_ptr<const Content> FigureContent() {
    auto c = std::make_shared<Content>();
    const std::string path = Content::DefaultDirectory() + "/templates/CrashFigure.json";
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    auto added = c->AddTemplateFromString("CrashFigure", text.str(), path);
    if (!added.ok()) {
        std::fprintf(stderr, "%s\n", added.error.c_str());
        std::exit(1);
    }
    return c;
}

WorldOptions Quiet() {
    WorldOptions o;
    o.name = "bench";
    o.seed = 1;
    o.logEcho = false;
    return o;
}

// Riders standing on a ground slab, 4 m apart; each a parked vehicle body with its crash status and rider.
struct RoomOf16 {
    World world{Quiet()};
    std::vector<MotoStatus*> riders;
    explicit RoomOf16(std::shared_ptr<const Content> content) {
        Content::Install(world, content);
        SceneObject& ground = world.CreateObject("Ground");
        ground.transform().SetPosition({0, -0.5f, 0});
        ground.AddComponent<BoxCollider>()->SetSize({200, 1, 200});
        for (int i = 0; i < 16; ++i) {
            SceneObject& v = world.CreateObject("Moto");
            v.transform().SetPosition({float(i % 4) * 4, 0.5f, float(i / 4) * 4});
            auto* rb = v.AddComponent<Rigidbody>();
            rb->SetIsKinematic(true);
            v.AddComponent<BoxCollider>()->SetSize({0.4f, 0.8f, 1.8f});
            v.AddComponent<MotoController>()->SetEnabled(false);
            auto* status = v.AddComponent<MotoStatus>();
            status->ragdollPrefab = TemplateRef(content->FindTemplate("CrashFigure"), "CrashFigure");
            SceneObject& rider = world.CreateObject("Rider", &v.transform());
            rider.transform().SetLocalPosition({0, 0.9f, 0});
            rider.AddComponent<MotoAnimController>();
            riders.push_back(status);
        }
        world.RunFrames(5, 0.02);
    }
    /// Median ms of one frame holding one physics step.
    double StepMs(int frames) {
        std::vector<double> t;
        for (int i = 0; i < frames; ++i) {
            const auto a = Clock::now();
            world.RunFrame(0.02);
            t.push_back(Ms(a, Clock::now()));
        }
        return Median(t);
    }
    SceneObject* Crash(MotoStatus& s) {
        Transform& at = s.transform();
        return world.Instantiate(s.ragdollPrefab, at.position(), at.rotation());
    }
};

}  // namespace

int main(int argc, char** argv) {
    const char* names[] = {"crash.figure_build_ms", "crash.figure_step_ms_16", "crash.figure_step_ratio_16",
                           "crash.figure_step_ms_16_all"};
    std::string filter;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--list")) {
            for (const char* n : names) std::printf("%s\n", n);
            return 0;
        }
        if (!std::strcmp(argv[i], "--filter") && i + 1 < argc) filter = argv[++i];
    }
    auto content = FigureContent();
    RoomOf16 room(content);
    const double baseline = room.StepMs(300);

    // Building a figure: the copy of the template plus its start (placing, dressing, launching, joint set-up),
    // which runs in the next frame; the frame's usual cost is taken off.
    std::vector<double> builds;
    for (int i = 0; i < 15; ++i) {
        const auto a = Clock::now();
        SceneObject* figure = room.Crash(*room.riders[0]);
        const auto b = Clock::now();
        room.world.RunFrame(0.02);
        const auto c = Clock::now();
        builds.push_back(Ms(a, b) + std::max(0.0, Ms(b, c) - baseline));
        room.world.Destroy(*figure);
        room.world.RunFrame(0.02);
    }
    // One rider down in the room of 16: what its figure adds to every step while it tumbles and lies.
    room.Crash(*room.riders[0]);
    room.world.RunFrames(50, 0.02);
    const double oneFigure = room.StepMs(300);
    // All sixteen down at once.
    for (size_t i = 1; i < room.riders.size(); ++i) room.Crash(*room.riders[i]);
    room.world.RunFrames(50, 0.02);
    const double allFigures = room.StepMs(300);

    auto print = [&](int i, double v, const char* unit) {
        if (filter.empty() || std::string(names[i]).rfind(filter, 0) == 0) std::printf("BENCH %s %.3f %s\n", names[i], v, unit);
    };
    print(0, Median(builds), "ms");
    print(1, oneFigure - baseline, "ms");
    print(2, oneFigure / baseline, "x");
    print(3, allFigures - baseline, "ms");
    return 0;
}
