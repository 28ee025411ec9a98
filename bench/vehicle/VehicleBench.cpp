// Cost of the owner's vehicle physics step split into our game code (every component's physics-step hook) and
// the physics engine (simulation and its contact events), for 1 and 50 vehicles riding in one World.
// Prints BENCH vehicle.game_vs_physics.<n> <ratio> x; the goal is at most 0.5.
//   bench_vehicle [--list] [--filter PREFIX]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "bench/BenchKit.h"
#include "engine/core/World.h"
#include "game/CanvasController.h"
#include "tests/support/Scenario.h"

using namespace engine;
using bench::Clock;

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

double Measure(int vehicles) {
    MemoryNetwork memory;
    double now = 0;
    memory.SetClock([&] { return now; });
    World w(support::Quiet("bench", 3));
    support::VehiclePeer peer = support::PrepareVehiclePeer(w, memory, "StreetBike");
    if (!peer.ok() || !peer.canvas || !peer.net->StartHost()) {
        std::fprintf(stderr, "bench_vehicle: no host riding: %s\n", peer.ok() ? "no control canvas" : peer.error.c_str());
        std::exit(1);
    }
    for (int i = 0; i < vehicles; ++i)
        support::SpawnVehicle(*peer.net, "StreetBike", {float(i % 10) * 8.0f, 0, float(i / 10) * 8.0f}, 0);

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
    peer.canvas->mtc.forward->PointerDown();
    run(1.0);
    split.measuring = true;
    run(4.0);
    return split.physics > 0 ? split.game / split.physics : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Args args = bench::ParseArgs(argc, argv);
    for (int n : {1, 50}) {
        const std::string name = "vehicle.game_vs_physics." + std::to_string(n);
        if (args.list) std::printf("%s\n", name.c_str());
        if (args.list || !bench::Wanted(args.filter, name)) continue;
        // The best of three runs: the machine is shared and noisy.
        std::printf("BENCH %s %.3f x\n", name.c_str(), bench::BestOf(3, [n] { return Measure(n); }));
    }
    return 0;
}
