#pragma once
// Three Worlds over a MemoryNetwork, as a room is: the host, a client riding a real vehicle from content/ (the
// owner), and a second client that watches it (its copy comes through the host: the relayed path). The owner rides
// a scripted route through its on-screen buttons; every frame the owner's pose and both copies' drawn poses are
// recorded, and the copies are measured against the owner's path at the constant lag that fits them best (what
// a player reads as smooth). For tests and benchmarks alike: it reports to no test framework.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/World.h"
#include "engine/net/MemoryNetwork.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkedObject.h"
#include "engine/net/NetworkedTransform.h"
#include "engine/physics/Rigidbody.h"
#include "engine/services/ServicesClient.h"
#include "game/CanvasController.h"
#include "game/Física/Scripts/MobileButtonHandler.h"
#include "game/Física/Scripts/MotoController.h"
#include "game/Física/Scripts/MotoStatus.h"
#include "game/0Cenas/Motos/Systems/RagDoll/Scripts/RagdollController.h"
#include "tests/support/ClosedPort.h"
#include "tests/support/Scenario.h"

namespace support {

using namespace engine;

/// A path sampled every frame: times (the recording peer's clock) and values.
template <class V>
struct Track {
    std::vector<double> t;
    std::vector<V> v;
    void Add(double time, V value) {
        t.push_back(time);
        v.push_back(value);
    }
    /// Linear between samples, clamped at the ends.
    V At(double time) const {
        if (t.empty()) return V{};
        auto it = std::lower_bound(t.begin(), t.end(), time);
        if (it == t.begin()) return v.front();
        if (it == t.end()) return v.back();
        const size_t i = static_cast<size_t>(it - t.begin());
        const double k = (time - t[i - 1]) / (t[i] - t[i - 1]);
        return v[i - 1] + (v[i] - v[i - 1]) * static_cast<float>(k);
    }
};

inline float Norm(const Vector3& v) { return v.Magnitude(); }
inline float Norm(float v) { return std::fabs(v); }

/// How a copy followed the owner from `from` on: the best-fitting constant lag and the errors at it.
struct Fit {
    double lag = 0;       ///< seconds
    double p99 = 0, max = 0, median = 0;  ///< metres (or the value's units)
};

template <class V>
Fit BestLag(const Track<V>& owner, const Track<V>& copy, double from, double maxLag = 0.6) {
    Fit best{0, 1e9, 1e9, 1e9};
    std::vector<double> errors;
    for (double lag = 0; lag <= maxLag; lag += 0.002) {
        errors.clear();
        for (size_t i = 0; i < copy.t.size(); ++i)
            if (copy.t[i] >= from) errors.push_back(Norm(copy.v[i] - owner.At(copy.t[i] - lag)));
        if (errors.empty()) return best;
        std::sort(errors.begin(), errors.end());
        const double p99 = errors[std::min(errors.size() - 1, static_cast<size_t>(0.99 * double(errors.size())))];
        if (p99 < best.p99) best = {lag, p99, errors.back(), errors[errors.size() / 2]};
    }
    return best;
}

/// Frames where the copy moved far less (a stall) or far more (a surge) than the owner did over the same frame at
/// the lag, while the owner moved at more than 3 m/s; and the largest difference of the two moves in a frame.
struct Motion {
    int stalls = 0, surges = 0;
    double worstStep = 0;  ///< metres
};

inline Motion Steps(const Track<Vector3>& owner, const Track<Vector3>& copy, double lag, double from) {
    Motion m;
    for (size_t i = 1; i < copy.t.size(); ++i) {
        if (copy.t[i] < from) continue;
        const Vector3 dc = copy.v[i] - copy.v[i - 1];
        const Vector3 dow = owner.At(copy.t[i] - lag) - owner.At(copy.t[i - 1] - lag);
        m.worstStep = std::max(m.worstStep, double(Vector3::Distance(dc, dow)));
        const double frame = copy.t[i] - copy.t[i - 1];
        if (dow.Magnitude() < 3 * frame) continue;
        if (dc.Magnitude() < 0.5f * dow.Magnitude()) ++m.stalls;
        if (dc.Magnitude() > 1.5f * dow.Magnitude()) ++m.surges;
    }
    return m;
}

/// The three peers and the ridden vehicle.
class RemoteRoom {
public:
    MemoryNetwork memory;
    double now = 0;
    std::unique_ptr<World> worlds[3];  // host, owner (client 1), watcher (client 2)
    NetworkManager* net[3] = {};
    CanvasController* canvas = nullptr;  // the owner's buttons
    uint64_t id = 0;
    Track<Vector3> ownerPath, hostPath, watcherPath;
    Track<float> ownerRate, watcherRate;  // rear wheel rate, rad/s

    std::string error;  ///< why the room could not be set up; empty when it was

    explicit RemoteRoom(const std::string& vehicle = "StreetBike") {
        services::ServicesOptions so;  // no services: a call that slips through goes to a closed loopback port
        so.url = ClosedLoopbackUrl();
        so.connectTimeoutSeconds = 0.2;
        services::ServicesClient::SetDefaultOptions(so);
        memory.SetClock([this] { return now; });
        memory.Seed(11);
        const char* names[] = {"host", "owner", "watcher"};
        for (int i = 0; i < 3; ++i) {
            WorldOptions o;
            o.name = names[i];
            o.seed = 7 + i;
            o.logEcho = getenv("NET_LOG") != nullptr;
            worlds[i] = std::make_unique<World>(o);
            VehiclePeer p = PrepareVehiclePeer(*worlds[i], memory, vehicle);
            if (!p.ok()) {
                error = p.error;
                return;
            }
            net[i] = p.net;
            if (i == 1) canvas = p.canvas;
        }
        if (!net[0]->StartHost()) error = "the host does not start";
        for (int i = 1; i < 3 && error.empty(); ++i)
            if (!net[i]->StartClient() || !RunUntil([&] { return net[i]->IsConnectedClient(); })) error = "a client does not connect";
        if (!error.empty() || !canvas) {
            if (error.empty()) error = "no control canvas";
            return;
        }
        MotoController* m = SpawnVehicle(*net[0], vehicle, {0, 0, 0}, 0, net[1]->LocalClientId());
        if (!m) {
            error = "the vehicle does not spawn";
            return;
        }
        id = m->NetworkObjectId();
        if (!RunUntil([&] { return Moto(1) && Moto(2); })) error = "the copies do not arrive";
        Run(0.5);  // every start runs, the vehicle settles on its wheels
    }
    bool ok() const { return error.empty(); }

    MotoController* Moto(int peer) const {
        NetworkedObject* o = net[peer]->FindObject(id);
        return o ? o->GetComponent<MotoController>() : nullptr;
    }
    MotoController& owner() const { return *Moto(1); }
    NetworkedTransform& Copy(int peer) const { return *net[peer]->FindObject(id)->GetComponent<NetworkedTransform>(); }
    float Speed() const { return owner().rb->velocity().Magnitude(); }
    MobileButtonHandler* Throttle() const { return canvas->mtc.forward.get(); }
    MobileButtonHandler* Left() const { return canvas->mtc.left.get(); }
    MobileButtonHandler* Right() const { return canvas->mtc.right.get(); }
    MobileButtonHandler* Wheelie() const { return canvas->mtc.wheelie.get(); }
    static void Press(MobileButtonHandler* b, bool down) {
        if (!b) return;
        if (down && b->buttonPressed == 0) b->PointerDown();
        if (!down && b->buttonPressed != 0) b->PointerUp();
    }

    void Frame(double dt = 1.0 / 60) {
        now += dt;
        for (auto& w : worlds) w->RunFrame(dt);
        if (!id || !Moto(1) || !Moto(2) || !Moto(0)) return;
        ownerPath.Add(worlds[1]->time().unscaledTimeD, owner().transform().position());
        hostPath.Add(worlds[0]->time().unscaledTimeD, Moto(0)->transform().position());
        watcherPath.Add(worlds[2]->time().unscaledTimeD, Moto(2)->transform().position());
        ownerRate.Add(worlds[1]->time().unscaledTimeD, owner().deltaAngularVelocity.Value());
        watcherRate.Add(worlds[2]->time().unscaledTimeD, Moto(2)->deltaAngularVelocity.Value());
    }
    void Run(double seconds, const std::function<void(double)>& each = nullptr) {
        const double start = now;
        while (now - start < seconds - 1e-9) {
            if (each) each(now - start);
            Frame();
        }
    }
    bool RunUntil(const std::function<bool()>& pred, double limit = 5) {
        for (double t = 0; t < limit; t += 1.0 / 60) {
            if (pred()) return true;
            Frame();
        }
        return pred();
    }
    /// The owner holds the throttle in pulses to keep near `target` m/s.
    void KeepPace(float target) { Press(Throttle(), Speed() < target); }
    /// Sets the owner's whole vehicle moving along its heading at `speed` m/s, plus `up` m/s upwards (a jump).
    void Launch(float speed, float up = 0) {
        MotoController& m = owner();
        const Vector3 v = m.transform().forward() * speed + Vector3{0, up, 0};
        if (m.rc) m.rc->lastVelocity = v;  // a scripted push is no impact
        if (auto* status = m.GetComponent<MotoStatus>()) status->lastSpeed = v.Magnitude();
        for (auto* part : m.GetComponentsInChildren<Rigidbody>())
            if (!part->isKinematic()) part->SetVelocity(v);
        for (auto* wheel : {m.fWheelRb.get(), m.rWheelRb.get()})
            if (wheel) wheel->SetAngularVelocity(m.transform().right() * (speed / 0.32f));
    }
    /// The route: up to pace, then a slalom at pace (left and right in turn every 0.8 s).
    void Ride(double seconds, float pace = 20) {
        Run(seconds, [&](double t) {
            KeepPace(pace);
            const bool slalom = t > 6;
            const int phase = static_cast<int>((t - 6) / 0.8) % 2;
            Press(Left(), slalom && phase == 0);
            Press(Right(), slalom && phase == 1);
        });
        Press(Left(), false);
        Press(Right(), false);
    }
};

}  // namespace support
