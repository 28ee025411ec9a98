// Cost of the bicycle step and of the suspension's tick work next to the motorcycle step, measured in the same run
// on vehicles riding at speed, and the city bike's and BMX's ride figures from rest. Prints "BENCH <name> <value>
// <unit>" lines.
//   bench_bike [--list] [--filter PREFIX]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchKit.h"
#include "engine/core/World.h"
#include "engine/physics/Rigidbody.h"
#include "game/CanvasController.h"
#include "game/Física/Scripts/MobileButtonHandler.h"
#include "game/Física/Scripts/MotoController.h"
#include "game/Física/Scripts/MotoStatus.h"
#include "game/Física/Scripts/MotoSuspensionManager.h"
#include "tests/support/Scenario.h"

using namespace engine;

namespace {

const char* kMotorcycle = "StreetBike";
// The first entry is the one timed against the motorcycle; both get ride figures.
const char* kBicycles[] = {"CityBike", "Bmx"};

// A local host riding one vehicle on a flat ground slab with the throttle held.
struct Rider {
    // Declared before world, so it is destroyed after it: the world's NetworkManager owns a
    // transport created from this network.
    MemoryNetwork memory;
    double now = 0;
    std::unique_ptr<World> world;
    MotoController* moto = nullptr;
    MotoSuspensionManager* suspension = nullptr;

    explicit Rider(const std::string& vehicle) {
        memory.SetClock([this] { return now; });
        world = std::make_unique<World>(support::Quiet(vehicle, 1));
        support::VehiclePeer peer = support::PrepareVehiclePeer(*world, memory, vehicle);
        if (!peer.ok() || !peer.canvas || !peer.net->StartHost()) {
            std::fprintf(stderr, "%s: no host or no control canvas %s\n", vehicle.c_str(), peer.error.c_str());
            std::exit(1);
        }
        moto = support::SpawnVehicle(*peer.net, vehicle, {0, 0, 0}, 0);
        if (!moto) {
            std::fprintf(stderr, "%s did not spawn\n", vehicle.c_str());
            std::exit(1);
        }
        suspension = moto->GetComponent<MotoSuspensionManager>();
        Run(0.5);
        throttle = peer.canvas->mtc.forward.get();
        throttle->PointerDown();
    }
    /// With `cruise` above 0 the throttle is pulsed to hold that speed (m/s), so a long measurement stays on the
    /// ground slab instead of riding off its edge; otherwise it stays held.
    void Run(double seconds, double dt = 1.0 / 60) {
        for (double t = 0; t < seconds - 1e-9; t += dt) Frame(dt);
    }
    void Frame(double dt) {
        now += dt;
        world->RunFrame(dt);
        // A long cruise is brought back before it leaves the ground slab (the whole vehicle moves with its root).
        const Vector3 p = moto->transform().position();
        if (std::fabs(p.x) > 1500 || std::fabs(p.z) > 1500) moto->transform().SetPosition({0, p.y, 0});
        if (cruise > 0 && throttle) {
            if (Speed() < cruise)
                throttle->PointerDown();
            else
                throttle->PointerUp();
        }
    }
    MobileButtonHandler* throttle = nullptr;
    float cruise = 0;
    float Speed() const { return moto->rb->velocity().Magnitude(); }

    /// Mean microseconds of the vehicle's physics step over `steps` steps, called by hand once per fixed step.
    double TimeSteps(int steps) {
        moto->SetEnabled(false);
        Component& step = *moto;
        const double dt = world->time().fixedDeltaTime;
        double total = 0;
        for (int i = 0; i < steps; ++i) {
            total += bench::TimeUs([&] { step.OnPhysicsStep(); });
            Frame(dt);
        }
        moto->SetEnabled(true);
        return total / steps;
    }
    /// Mean microseconds of one network tick's measurement plus one frame's cosmetic update of the suspension.
    double TimeSuspension(int ticks) {
        Component& frame = *suspension;
        const double dt = world->time().fixedDeltaTime;
        double total = 0;
        for (int i = 0; i < ticks; ++i) {
            total += bench::TimeUs([&] {
                suspension->OnNetworkTick();
                frame.OnFrame();
            });
            Frame(dt);
        }
        return total / ticks;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const bench::Args args = bench::ParseArgs(argc, argv);
    const std::string& filter = args.filter;
    std::vector<std::string> names{"vehicle.bike_vs_moto", "vehicle.suspension_vs_moto"};
    for (const char* b : kBicycles) {
        names.push_back(std::string("ride.") + b + ".t_to_6ms");
        names.push_back(std::string("ride.") + b + ".top_speed");
    }
    if (args.list) {
        for (auto& n : names) std::printf("%s\n", n.c_str());
        return 0;
    }

    if (bench::GroupWanted(filter, "vehicle.")) {
        // Both vehicles cruising; rounds interleaved so machine load hits all figures alike.
        Rider motorcycle(kMotorcycle), bicycle(kBicycles[0]);
        motorcycle.cruise = 35;
        motorcycle.Run(4);
        bicycle.Run(4);
        if (!motorcycle.suspension)
            std::fprintf(stderr, "%s carries no suspension; its figure is not measured\n", kMotorcycle);
        std::vector<double> moto, bike, susp;
        for (int round = 0; round < 15; ++round) {
            moto.push_back(motorcycle.TimeSteps(200));
            bike.push_back(bicycle.TimeSteps(200));
            if (motorcycle.suspension) susp.push_back(motorcycle.TimeSuspension(200));
        }
        const double m = bench::Median(moto);
        std::fprintf(stderr, "motorcycle step %.2f us, bicycle step %.2f us (%.1f and %.1f m/s)\n", m,
                     bench::Median(bike), motorcycle.Speed(), bicycle.Speed());
        if (bench::Wanted(filter, "vehicle.bike_vs_moto"))
            std::printf("BENCH vehicle.bike_vs_moto %.3f x\n", bench::Median(bike) / m);
        if (!susp.empty() && bench::Wanted(filter, "vehicle.suspension_vs_moto")) {
            std::fprintf(stderr, "suspension tick and frame %.3f us\n", bench::Median(susp));
            std::printf("BENCH vehicle.suspension_vs_moto %.3f x\n", bench::Median(susp) / m);
        }
    }

    for (const char* b : kBicycles) {
        const std::string t6 = std::string("ride.") + b + ".t_to_6ms", top = std::string("ride.") + b + ".top_speed";
        if (!bench::Wanted(filter, t6) && !bench::Wanted(filter, top)) continue;
        // From rest with the throttle held: time to 6 m/s, and the speed after 40 s (settled within 0.1 m/s).
        Rider r(b);
        double reached = -1, t = 0;
        for (; t < 40; t += 1.0 / 60) {
            r.Run(1.0 / 60);
            if (reached < 0 && r.Speed() >= 6) reached = t + 1.0 / 60;
        }
        if (bench::Wanted(filter, t6)) std::printf("BENCH %s %.2f s\n", t6.c_str(), reached);
        if (bench::Wanted(filter, top)) std::printf("BENCH %s %.2f m/s\n", top.c_str(), r.Speed());
    }
    return 0;
}
