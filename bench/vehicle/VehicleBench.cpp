// Cost of the owner's vehicle physics step split into our game code (every component's physics-step hook) and
// the physics engine (simulation and its contact events), for 1 and 50 vehicles riding in one World.
// Prints BENCH vehicle.game_vs_physics.<n> <ratio> x; the goal is at most 0.5.
//   bench_vehicle [--list] [--filter PREFIX]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "engine/content/Content.h"
#include "engine/core/World.h"
#include "engine/net/MemoryNetwork.h"
#include "engine/net/MemoryTransport.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkedObject.h"
#include "engine/physics/Collider.h"
#include "game/CanvasController.h"
#include "game/Física/Scripts/MotoController.h"

using namespace engine;
using Clock = std::chrono::steady_clock;

namespace {

// Brackets the fixed step: the first system to simulate marks the end of the components' hooks, the last one the
// end of the simulation; contact events (after the step) count as physics.
struct Split {
    double game = 0, physics = 0;
    Clock::time_point mark;
    bool measuring = false;
};

class FirstTimer : public WorldSystem {
public:
    explicit FirstTimer(Split& s) : s_(s) {}
    int order() const override { return std::numeric_limits<int>::min(); }
    void BeforePhysics() override { s_.mark = Clock::now(); }
    void OnPhysicsStep(float) override { Lap(s_.game); }
    void AfterPhysicsStep() override { s_.mark = Clock::now(); }

private:
    void Lap(double& into) {
        const auto now = Clock::now();
        if (s_.measuring) into += std::chrono::duration<double>(now - s_.mark).count();
        s_.mark = now;
    }
    Split& s_;
};

class LastTimer : public WorldSystem {
public:
    explicit LastTimer(Split& s) : s_(s) {}
    int order() const override { return std::numeric_limits<int>::max(); }
    void OnPhysicsStep(float) override { Lap(); }
    void AfterPhysicsStep() override { Lap(); }

private:
    void Lap() {
        const auto now = Clock::now();
        if (s_.measuring) s_.physics += std::chrono::duration<double>(now - s_.mark).count();
        s_.mark = now;
    }
    Split& s_;
};

double Measure(const std::shared_ptr<const Content>& content, int vehicles) {
    MemoryNetwork memory;
    double now = 0;
    memory.SetClock([&] { return now; });
    WorldOptions o;
    o.name = "bench";
    o.seed = 3;
    o.logEcho = false;
    World w(o);
    Content::Install(w, content);
    SceneObject& ground = w.CreateObject("Ground");
    ground.transform().SetPosition({0, -0.5f, 0});
    ground.AddComponent<BoxCollider>()->SetSize({4000, 1, 4000});
    auto& net = NetworkManager::Of(w);
    net.SetTransport(std::unique_ptr<Transport>(memory.CreateTransport()));
    net.RegisterTemplate(*content->FindTemplate("StreetBike"), "StreetBike");
    SceneObject* canvas = w.Instantiate("ControlCanvas");
    net.StartHost();
    for (int i = 0; i < vehicles; ++i)
        net.SpawnTemplate("StreetBike", {float(i % 10) * 8.0f, 0, float(i / 10) * 8.0f}, Quaternion::Identity(), 0);

    Split split;
    w.AddSystem(std::make_unique<FirstTimer>(split));
    w.AddSystem(std::make_unique<LastTimer>(split));
    const double dt = 1.0 / 60;
    auto run = [&](double seconds) {
        for (double t = 0; t < seconds; t += dt) {
            now += dt;
            w.RunFrame(dt);
        }
    };
    run(1.0);
    canvas->GetComponent<CanvasController>()->mtc.forward->PointerDown();
    run(1.0);
    split.measuring = true;
    run(4.0);
    return split.physics > 0 ? split.game / split.physics : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string filter;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--list")) {
            for (int n : {1, 50}) std::printf("vehicle.game_vs_physics.%d\n", n);
            return 0;
        }
        if (!std::strcmp(argv[i], "--filter") && i + 1 < argc) filter = argv[++i];
    }
    auto loaded = Content::Load(Content::DefaultDirectory());
    if (!loaded.ok()) {
        std::fprintf(stderr, "content does not load: %s\n", loaded.error.c_str());
        return 1;
    }
    std::shared_ptr<const Content> content = loaded.value();
    for (int n : {1, 50}) {
        const std::string name = "vehicle.game_vs_physics." + std::to_string(n);
        if (!filter.empty() && name.rfind(filter, 0) != 0) continue;
        // The best of three runs: the machine is shared and noisy.
        double best = 1e9;
        for (int k = 0; k < 3; ++k) best = std::min(best, Measure(content, n));
        std::printf("BENCH vehicle.game_vs_physics.%d %.3f x\n", n, best);
    }
    return 0;
}
