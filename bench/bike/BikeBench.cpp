// Cost of the bicycle step and of the suspension's tick work next to the motorcycle step, measured in the same run
// on vehicles riding at speed, and the city bike's and BMX's ride figures from rest. Prints "BENCH <name> <value>
// <unit>" lines.
//   bench_bike [--list] [--filter PREFIX]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/Content.h"
#include "engine/core/World.h"
#include "engine/net/MemoryNetwork.h"
#include "engine/net/MemoryTransport.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkedObject.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "game/CanvasController.h"
#include "game/Física/Scripts/MobileButtonHandler.h"
#include "game/Física/Scripts/MotoController.h"
#include "game/Física/Scripts/MotoStatus.h"
#include "game/Física/Scripts/MotoSuspensionManager.h"

using namespace engine;
using Clock = std::chrono::steady_clock;

namespace {

const char* kMotorcycle = "StreetBike";
const char* kBicycles[] = {"CityBike", "Bmx"};

double Us(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::micro>(b - a).count(); }
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::shared_ptr<const Content> GameContent() {
    static std::shared_ptr<const Content> content = [] {
        auto loaded = Content::Load(Content::DefaultDirectory());
        if (!loaded.ok()) {
            std::fprintf(stderr, "content does not load: %s\n", loaded.error.c_str());
            std::exit(1);
        }
        return std::shared_ptr<const Content>(loaded.value());
    }();
    return content;
}

// A local host riding one vehicle on a flat ground slab with the throttle held.
struct Rider {
    MemoryNetwork memory;
    double now = 0;
    std::unique_ptr<World> world;
    MotoController* moto = nullptr;
    MotoSuspensionManager* suspension = nullptr;

    explicit Rider(const std::string& vehicle) {
        memory.SetClock([this] { return now; });
        WorldOptions o;
        o.name = vehicle;
        o.seed = 1;
        o.logEcho = false;
        world = std::make_unique<World>(o);
        Content::Install(*world, GameContent());
        SceneObject& ground = world->CreateObject("Ground");
        ground.tag = "Ground";
        ground.transform().SetPosition({0, -0.5f, 0});
        ground.AddComponent<BoxCollider>()->SetSize({4000, 1, 4000});
        NetworkManager& net = NetworkManager::Of(*world);
        net.SetTransport(std::unique_ptr<Transport>(memory.CreateTransport()));
        net.RegisterTemplate(*GameContent()->FindTemplate(vehicle), vehicle);
        SceneObject* canvas = world->Instantiate("ControlCanvas");
        if (!net.StartHost() || !canvas) {
            std::fprintf(stderr, "%s: no host or no control canvas\n", vehicle.c_str());
            std::exit(1);
        }
        NetworkedObject* obj = net.SpawnTemplate(vehicle, {0, 0, 0}, Quaternion::Identity(), 0);
        moto = obj ? obj->GetComponent<MotoController>() : nullptr;
        if (!moto) {
            std::fprintf(stderr, "%s did not spawn\n", vehicle.c_str());
            std::exit(1);
        }
        suspension = moto->GetComponent<MotoSuspensionManager>();
        Run(0.5);
        throttle = canvas->GetComponent<CanvasController>()->mtc.forward.get();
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
            const auto a = Clock::now();
            step.OnPhysicsStep();
            total += Us(a, Clock::now());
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
            const auto a = Clock::now();
            suspension->OnNetworkTick();
            frame.OnFrame();
            total += Us(a, Clock::now());
            Frame(dt);
        }
        return total / ticks;
    }
};

bool Wanted(const std::string& name, const char* filter) { return !filter || name.rfind(filter, 0) == 0; }
/// A group of figures runs when the filter names any of them (a prefix of the group's names, or one full name).
bool GroupWanted(const std::string& group, const char* filter) {
    return !filter || group.rfind(filter, 0) == 0 || std::string(filter).rfind(group, 0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* filter = nullptr;
    std::vector<std::string> names{"vehicle.bike_vs_moto", "vehicle.suspension_vs_moto"};
    for (const char* b : kBicycles) {
        names.push_back(std::string("ride.") + b + ".t_to_6ms");
        names.push_back(std::string("ride.") + b + ".top_speed");
    }
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--list")) {
            for (auto& n : names) std::printf("%s\n", n.c_str());
            return 0;
        }
        if (!std::strcmp(argv[i], "--filter") && i + 1 < argc) filter = argv[++i];
    }

    if (GroupWanted("vehicle.", filter)) {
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
        const double m = Median(moto);
        std::fprintf(stderr, "motorcycle step %.2f us, bicycle step %.2f us (%.1f and %.1f m/s)\n", m, Median(bike),
                     motorcycle.Speed(), bicycle.Speed());
        if (Wanted("vehicle.bike_vs_moto", filter)) std::printf("BENCH vehicle.bike_vs_moto %.3f x\n", Median(bike) / m);
        if (!susp.empty() && Wanted("vehicle.suspension_vs_moto", filter)) {
            std::fprintf(stderr, "suspension tick and frame %.3f us\n", Median(susp));
            std::printf("BENCH vehicle.suspension_vs_moto %.3f x\n", Median(susp) / m);
        }
    }

    for (const char* b : kBicycles) {
        const std::string t6 = std::string("ride.") + b + ".t_to_6ms", top = std::string("ride.") + b + ".top_speed";
        if (!Wanted(t6, filter) && !Wanted(top, filter)) continue;
        // From rest with the throttle held: time to 6 m/s, and the speed after 40 s (settled within 0.1 m/s).
        Rider r(b);
        double reached = -1, t = 0;
        for (; t < 40; t += 1.0 / 60) {
            r.Run(1.0 / 60);
            if (reached < 0 && r.Speed() >= 6) reached = t + 1.0 / 60;
        }
        if (Wanted(t6, filter)) std::printf("BENCH %s %.2f s\n", t6.c_str(), reached);
        if (Wanted(top, filter)) std::printf("BENCH %s %.2f m/s\n", top.c_str(), r.Speed());
    }
    return 0;
}
