// 16 riders on a local host with their engine sound, hazard lights and sirens on. Prints
//   BENCH sound.cost_vs_vehicle_16 <ratio> x    the sound and lamp components' per-frame work against the vehicle
//                                               step (every component's physics-step hook) in the same run; goal ≤ 0.2
//   BENCH sound.pitch_lag_frames <n> frames     frames from the rear wheel's first spin-up to the engine pitch's first
//                                               rise after the throttle opens (worst of several pulses); goal ≤ 1
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "engine/content/Content.h"
#include "engine/core/World.h"
#include "engine/core/WorldSystem.h"
#include "engine/net/MemoryNetwork.h"
#include "engine/net/MemoryTransport.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkedObject.h"
#include "engine/physics/Collider.h"
#include "game/0Cenas/Motos/Systems/PiscaAlerta/Scripts/PiscaAlertaSetasSystem.h"
#include "game/0Cenas/Motos/Systems/PiscaAlerta/Scripts/SirenSystem.h"
#include "game/CanvasController.h"
#include "game/Física/Scripts/AudioSystem.h"
#include "game/Física/Scripts/MotoController.h"
#include "game/Física/Scripts/MotoSound.h"

using namespace engine;
using Clock = std::chrono::steady_clock;

namespace {

// Times the components' physics-step hooks: they run between the systems' BeforePhysics and the first system's
// own physics step.
class VehicleStepTimer : public WorldSystem {
public:
    explicit VehicleStepTimer(double& total) : total_(total) {}
    bool measuring = false;
    int order() const override { return std::numeric_limits<int>::min(); }
    void BeforePhysics() override { mark_ = Clock::now(); }
    void OnPhysicsStep(float) override {
        if (measuring) total_ += std::chrono::duration<double>(Clock::now() - mark_).count();
    }

private:
    double& total_;
    Clock::time_point mark_;
};

struct Rig {
    MemoryNetwork memory;
    double now = 0;
    std::unique_ptr<World> world;
    CanvasController* canvas = nullptr;
    std::vector<MotoController*> riders;

    Rig(const std::shared_ptr<const Content>& content, int count) {
        memory.SetClock([this] { return now; });
        WorldOptions o;
        o.name = "bench";
        o.seed = 3;
        o.logEcho = false;
        world = std::make_unique<World>(o);
        World& w = *world;
        Content::Install(w, content);
        SceneObject& ground = w.CreateObject("Ground");
        ground.tag = "Ground";
        ground.transform().SetPosition({0, -0.5f, 0});
        ground.AddComponent<BoxCollider>()->SetSize({4000, 1, 4000});
        auto& net = NetworkManager::Of(w);
        net.SetTransport(std::unique_ptr<Transport>(memory.CreateTransport()));
        for (const char* v : {"PoliceBike", "DirtBike"}) net.RegisterTemplate(*content->FindTemplate(v), v);
        canvas = w.Instantiate("ControlCanvas")->GetComponent<CanvasController>();
        net.StartHost();
        // Half police motorcycles (siren, sampled engine), half dirt bikes (sampled and pitch-bent engine).
        for (int i = 0; i < count; ++i) {
            NetworkedObject* obj = net.SpawnTemplate(i % 2 ? "DirtBike" : "PoliceBike",
                                                     {float(i % 4) * 8.0f, 0, float(i / 4) * 8.0f}, Quaternion::Identity(), 0);
            riders.push_back(obj->GetComponent<MotoController>());
        }
        Run(0.5);
    }
    void Run(double seconds, const std::function<void()>& each = nullptr) {
        const double dt = 1.0 / 60;
        for (double t = 0; t < seconds - 1e-9; t += dt) {
            now += dt;
            world->RunFrame(dt);
            if (each) each();
        }
    }
};

double CostVsVehicle(const std::shared_ptr<const Content>& content) {
    Rig rig(content, 16);
    // The components under test are called by the bench (and timed) instead of by the World.
    std::vector<Component*> measured;
    for (MotoController* m : rig.riders) {
        auto* lamps = m->GetComponent<PiscaAlertaSetasSystem>();
        lamps->ActivatePiscaAlerta();
        if (auto* siren = m->GetComponent<SirenSystem>()) {
            siren->StartStopSiren();
            measured.push_back(siren);
        }
        measured.push_back(lamps);
        for (auto* s : m->GetComponentsInChildren<AudioSystem>()) measured.push_back(s);
        for (auto* s : m->GetComponentsInChildren<MotoSound>()) measured.push_back(s);
    }
    for (Component* c : measured) c->SetEnabled(false);
    double vehicle = 0, sound = 0;
    auto* timer = new VehicleStepTimer(vehicle);
    rig.world->AddSystem(std::unique_ptr<WorldSystem>(timer));
    auto callMeasured = [&] {
        const auto start = Clock::now();
        for (Component* c : measured) c->OnFrame();
        if (timer->measuring) sound += std::chrono::duration<double>(Clock::now() - start).count();
    };
    rig.canvas->mtc.forward->PointerDown();
    rig.canvas->mtc.backward->PointerUp();
    rig.Run(1.0, callMeasured);
    timer->measuring = true;
    rig.Run(4.0, callMeasured);
    return vehicle > 0 ? sound / vehicle : 0;
}

int PitchLagFrames(const std::shared_ptr<const Content>& content) {
    Rig rig(content, 2);
    MotoController* dirt = rig.riders[1];
    MotoSound* engine = dirt->GetComponentInChildren<MotoSound>();
    Rigidbody* rear = dirt->rWheelRb.get();
    if (!engine || !rear || !engine->audioSource) return -1;
    MobileButtonHandler* throttle = rig.canvas->mtc.forward.get();
    int worst = 0;
    for (int pulse = 0; pulse < 4; ++pulse) {
        throttle->PointerUp();
        rig.Run(1.5);
        float lastRate = rear->angularVelocity().Magnitude(), lastPitch = engine->audioSource->pitch;
        int frame = 0, wheelAt = -1, pitchAt = -1;
        throttle->PointerDown();
        rig.Run(1.0, [&] {
            ++frame;
            const float rate = rear->angularVelocity().Magnitude(), pitch = engine->audioSource->pitch;
            if (wheelAt < 0 && rate > lastRate + 1e-3f) wheelAt = frame;
            if (pitchAt < 0 && pitch > lastPitch + 1e-4f) pitchAt = frame;
            lastRate = rate;
            lastPitch = pitch;
        });
        if (wheelAt < 0 || pitchAt < 0) return -1;
        worst = std::max(worst, pitchAt - wheelAt);
    }
    return worst;
}

}  // namespace

int main() {
    auto loaded = Content::Load(Content::DefaultDirectory());
    if (!loaded.ok()) {
        std::fprintf(stderr, "content does not load: %s\n", loaded.error.c_str());
        return 1;
    }
    std::shared_ptr<const Content> content = loaded.value();
    // The best of three runs: the machine is shared and noisy.
    double best = 1e9;
    for (int k = 0; k < 3; ++k) best = std::min(best, CostVsVehicle(content));
    std::printf("BENCH sound.cost_vs_vehicle_16 %.3f x\n", best);
    std::printf("BENCH sound.pitch_lag_frames %d frames\n", PitchLagFrames(content));
    return 0;
}
