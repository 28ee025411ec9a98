// Network figures, each printed as "BENCH <name> <value> <unit>".
//   net.pose_kbps_per_vehicle  bytes the host sends one receiving client per moving vehicle, in kbit/s
//   net.naive_vs_ours          the same traffic in a naive encoding, measured in the same run, divided by ours
//   net.host_tick_ms_16        host CPU per network tick with 16 clients on UDP loopback, each driving a vehicle
//   net.host_tick_ms_16_hostile the same 16 plus one more client sending random valid host requests at its budget's limit
//   net.host_tick_hostile_vs_calm  the hostile figure divided by the calm one, measured in the same run
// Usage: bench_net [--list] [--filter PREFIX]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/World.h"
#include "engine/net/HostRequest.h"
#include "engine/net/MemoryTransport.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkedComponent.h"
#include "engine/net/NetworkedObject.h"
#include "engine/net/NetworkedTransform.h"
#include "engine/net/Replicated.h"
#include "engine/net/UdpTransport.h"
#include "engine/net/WireWriter.h"

using namespace engine;

namespace {

// A vehicle as the game replicates it: a handful of values that change while riding, and others that do not.
class BenchVehicle : public NetworkedComponent {
public:
    Replicated<float> rpm{this, "rpm", 900};
    Replicated<float> speed{this, "speed", 0};
    Replicated<float> lean{this, "lean", 0};
    Replicated<float> steer{this, "steer", 0};
    Replicated<float> wheelRate{this, "wheelRate", 0};
    Replicated<int> gear{this, "gear", 1};
    Replicated<bool> lights{this, "lights", false};
    Replicated<FixedText32> playerName{this, "playerName", FixedText32("Piloto")};
    Replicated<Color> paint{this, "paint", Color(1, 0, 0, 1)};
    // Two host requests, as a vehicle's buttons would send them.
    int horns = 0;
    Vector3 lastRespawn;
    HostRequest<int32_t> Horn{this, "Horn", 0x486f726eu, [this](int32_t n) { horns += n; }};
    HostRequest<Vector3, Quaternion, int32_t> Respawn{
        this, "Respawn", 0x52737077u, [this](Vector3 p, Quaternion, int32_t) { lastRespawn = p; }};

    // One frame of riding at time t (s): about 20 m/s on a slow curve, engine and lean moving smoothly.
    void Ride(double t, float phase) {
        // Angle on a circle of radius 400 m: 0.05 rad/s × 400 m = 20 m/s. The phase spreads the
        // vehicles out, 0.7 rad being 280 m along the arc.
        const double a = 0.05 * t + phase;
        // The yaw is the angle in degrees plus 90, which points the vehicle along the tangent: at
        // a = 0 it is at x = 0, z = 400 and moving towards +x.
        transform().SetPositionAndRotation(
            Vector3(static_cast<float>(400 * std::sin(a)), 1.0f + 0.05f * static_cast<float>(std::sin(3 * t)),
                    static_cast<float>(400 * std::cos(a))),
            Quaternion::Euler(2.0f * static_cast<float>(std::sin(2 * t)), static_cast<float>(a * 57.29578 + 90),
                              8.0f * static_cast<float>(std::sin(0.7 * t))));
        speed = 20.0f + 2.0f * static_cast<float>(std::sin(0.3 * t));
        rpm = 6000.0f + 1500.0f * static_cast<float>(std::sin(0.9 * t));
        lean = 8.0f * static_cast<float>(std::sin(0.7 * t));
        steer = 0.2f * static_cast<float>(std::sin(1.1 * t));
        // Derived from the speed set above, so it has to come after it; 20 m/s gives about 64.5
        // rad/s.
        wheelRate = speed.Value() / 0.31f;
    }
};

// Has the signature RegisterTemplate expects. NewWorld registers it in each world, so a spawned
// vehicle has the same components on the host and on the clients.
SceneObject* MakeVehicle(World& w, Vector3 p, Quaternion r) {
    SceneObject& o = w.CreateObject("Vehicle");
    o.transform().SetPositionAndRotation(p, r);
    o.AddComponent<NetworkedObject>();
    o.AddComponent<NetworkedTransform>();
    o.AddComponent<BenchVehicle>();
    return &o;
}

// Takes over the transport and gives back a world that is ready but not connected: the caller
// still has to call StartHost or StartClient. The fixed seed keeps runs comparable.
std::unique_ptr<World> NewWorld(const std::string& name, std::unique_ptr<Transport> t) {
    WorldOptions o;
    o.name = name;
    o.seed = 1;
    o.logEcho = false;
    auto w = std::make_unique<World>(o);
    NetworkManager& n = NetworkManager::Of(*w);
    n.SetTransport(std::move(t));
    n.RegisterTemplate("Vehicle", &MakeVehicle);
    return w;
}

// Naive form of one tick of one vehicle: one message holding a header (kind and object id as 32-bit words), the
// pose as seven raw floats and every variable as a raw float, sent whether it changed or not.
size_t NaiveTickBytes(const Transform& t, const BenchVehicle& v) {
    WireWriter w;
    w.PutU32(1);
    w.PutU32(7);
    const Vector3 p = t.position();
    const Quaternion q = t.rotation();
    for (float f : {p.x, p.y, p.z, q.x, q.y, q.z, q.w}) w.PutFloat(f);
    for (float f : {v.rpm.Value(), v.speed.Value(), v.lean.Value(), v.steer.Value(), v.wheelRate.Value()}) w.PutFloat(f);
    return w.size();
}

void PoseBandwidth() {
    // Host, one client that owns the vehicles, one that only receives; in-process, simulated time.
    MemoryNetwork net;
    // The network's clock reads this variable by reference, so simulated time moves only when
    // frame() adds to it.
    double now = 0;
    net.SetClock([&] { return now; });
    net.conditions.latency = 0.03;
    // Declared after net, so the worlds and the transports they hold are destroyed before the
    // network that created them.
    std::vector<std::unique_ptr<World>> worlds;
    for (const char* name : {"host", "owner", "receiver"}) worlds.push_back(NewWorld(name, net.CreateTransport()));
    NetworkManager& host = NetworkManager::Of(*worlds[0]);
    NetworkManager& owner = NetworkManager::Of(*worlds[1]);
    NetworkManager& receiver = NetworkManager::Of(*worlds[2]);
    const double dt = 1.0 / 60.0;
    // Time advances first, then each world runs once with the same dt. Nothing sleeps, so the
    // simulated seconds pass as fast as the CPU allows.
    auto frame = [&] {
        now += dt;
        for (auto& w : worlds) w->RunFrame(dt);
    };
    host.StartHost();
    owner.StartClient();
    while (!owner.IsConnectedClient()) frame();
    receiver.StartClient();
    while (!receiver.IsConnectedClient()) frame();

    constexpr int kVehicles = 8;
    // Ids rather than pointers are kept, because each world has its own object for the same
    // vehicle and looks it up by id.
    std::vector<uint64_t> ids;
    for (int i = 0; i < kVehicles; ++i)
        ids.push_back(host.SpawnTemplate("Vehicle", {}, Quaternion::Identity(), owner.LocalClientId())->NetworkObjectId());
    double t = 0;
    // The vehicles are moved in the owner's world, so their state travels from owner to host to
    // receiver. The lookup gives null until the spawn has reached the owner, hence the test.
    auto ride = [&] {
        t += dt;
        for (int i = 0; i < kVehicles; ++i)
            if (NetworkedObject* o = owner.FindObject(ids[i])) o->GetComponent<BenchVehicle>()->Ride(t, 0.7f * i);
        frame();
    };
    for (int i = 0; i < 120; ++i) ride();  // warm up: spawns, first absolute poses

    size_t naive = 0;
    // Counts the naive size from the host's own copies on each host tick, over the same window as
    // the byte counters below.
    const int sub = host.OnTick.Add([&](uint64_t) {
        for (uint64_t id : ids)
            if (NetworkedObject* o = host.FindObject(id)) naive += NaiveTickBytes(o->transform(), *o->GetComponent<BenchVehicle>());
    });
    // Counters for the receiver alone, read before and after; the difference leaves out the
    // connection, the spawns and the warm-up.
    const NetworkStats before = host.StatsOf(receiver.LocalClientId());
    const double seconds = 20;
    for (int i = 0; i < static_cast<int>(seconds / dt); ++i) ride();
    host.OnTick.Remove(sub);
    const NetworkStats after = host.StatsOf(receiver.LocalClientId());
    const double ours = static_cast<double>(after.bytesSentReliable + after.bytesSentUnreliable - before.bytesSentReliable -
                                            before.bytesSentUnreliable);
    // Bytes to kbit/s for one vehicle: 48,000 bytes would be 384 kbit, over 20 s 19.2 kbit/s, and
    // over 8 vehicles 2.4.
    const double kbps = ours * 8 / 1000 / seconds / kVehicles;
    std::printf("BENCH net.pose_kbps_per_vehicle %.2f kbit/s\n", kbps);
    std::printf("BENCH net.naive_vs_ours %.2f x\n", static_cast<double>(naive) / ours);
    // The 30 here is written by hand and affects only this line. It goes to stderr, so stdout
    // keeps to the BENCH lines.
    std::fprintf(stderr, "  %d vehicles, %.0f s at a 30 Hz tick: ours %.1f B/tick/vehicle, naive %.1f B/tick/vehicle\n", kVehicles,
                 seconds, ours / (seconds * 30) / kVehicles, naive / (seconds * 30) / kVehicles);
}

// Host CPU per network tick, in ms, with `kClients` riding clients on UDP loopback; with `hostile`, one
// more client that sends random valid host requests as fast as its budget lets it (never beyond it).
double HostTick16(bool hostile) {
    constexpr int kClients = 16;
    auto hostTransport = std::make_unique<UdpTransport>();
    hostTransport->SetConnectionData("127.0.0.1", 0);
    hostTransport->maxConnectionsPerAddress = 64;  // every client is on this machine
    UdpTransport* ht = hostTransport.get();
    std::vector<std::unique_ptr<World>> worlds;
    worlds.push_back(NewWorld("host", std::move(hostTransport)));
    NetworkManager& host = NetworkManager::Of(*worlds[0]);
    host.maxPendingPerAddress = 64;
    if (!host.StartHost()) return NAN;
    const int clients = kClients + (hostile ? 1 : 0);
    for (int i = 0; i < clients; ++i) {
        auto t = std::make_unique<UdpTransport>();
        t->SetConnectionData("127.0.0.1", ht->boundPort());
        worlds.push_back(NewWorld("client", std::move(t)));
        NetworkManager::Of(*worlds.back()).StartClient();
    }
    const double dt = 1.0 / 60.0;
    using Clock = std::chrono::steady_clock;
    double hostSeconds = 0;
    auto frame = [&](bool measure) {
        const auto start = Clock::now();
        for (size_t i = 0; i < worlds.size(); ++i) {
            const auto a = Clock::now();
            worlds[i]->RunFrame(dt);
            if (i == 0 && measure) hostSeconds += std::chrono::duration<double>(Clock::now() - a).count();
        }
        std::this_thread::sleep_until(start + std::chrono::microseconds(16667));
    };
    auto allConnected = [&] {
        for (size_t i = 1; i < worlds.size(); ++i)
            if (!NetworkManager::Of(*worlds[i]).IsConnectedClient()) return false;
        return true;
    };
    for (int i = 0; i < 600 && !allConnected(); ++i) frame(false);
    for (size_t i = 1; i < worlds.size(); ++i)
        host.SpawnTemplate("Vehicle", {}, Quaternion::Identity(), NetworkManager::Of(*worlds[i]).LocalClientId());
    // The hostile client keeps its own copy of the host's budget per request kind and spends all of it.
    NetworkManager& evil = NetworkManager::Of(*worlds.back());
    double tokens[2] = {host.requestBurst, host.requestBurst};
    uint32_t rng = 12345;
    auto next = [&rng] { return rng = rng * 1664525u + 1013904223u; };
    uint64_t sent = 0;
    auto attack = [&] {
        BenchVehicle* v = nullptr;
        for (NetworkedObject* o : evil.SpawnedObjects())
            if (o->IsOwner()) v = o->GetComponent<BenchVehicle>();
        if (!v) return;
        for (double& k : tokens) k = std::min(host.requestBurst, k + dt * host.requestsPerSecond);
        for (int kind = next() % 2, n = 0; n < 2; ++n, kind ^= 1) {
            while (tokens[kind] >= 2) {  // one token kept back for the link's jitter
                tokens[kind] -= 1;
                ++sent;
                if (kind == 0)
                    v->Horn(static_cast<int32_t>(next() % 100));
                else
                    v->Respawn(Vector3(float(next() % 1000), 1, float(next() % 1000)), Quaternion::Euler(0, float(next() % 360), 0),
                               static_cast<int32_t>(next() % 8));
            }
        }
    };
    double t = 0;
    auto ride = [&](bool measure) {
        t += dt;
        for (size_t i = 1; i < worlds.size(); ++i)
            for (NetworkedObject* o : NetworkManager::Of(*worlds[i]).SpawnedObjects())
                if (o->IsOwner()) o->GetComponent<BenchVehicle>()->Ride(t, 0.3f * i);
        if (hostile) attack();
        frame(measure);
    };
    for (int i = 0; i < 60; ++i) ride(false);
    const uint64_t ticks0 = host.tick();
    for (int i = 0; i < 180; ++i) ride(true);  // 3 s
    const double ticks = static_cast<double>(host.tick() - ticks0);
    std::fprintf(stderr, "  host frames with %d UDP clients: %.0f ticks, %zu objects", clients, ticks, host.SpawnedObjects().size());
    if (hostile)
        std::fprintf(stderr, ", %llu requests sent, %llu refused, still connected: %s", static_cast<unsigned long long>(sent),
                     static_cast<unsigned long long>(host.StatsOf(evil.LocalClientId()).messagesDropped),
                     evil.IsConnectedClient() ? "yes" : "no");
    std::fprintf(stderr, "\n");
    return hostSeconds * 1000 / ticks;
}

}  // namespace

int main(int argc, char** argv) {
    const char* names[] = {"net.pose_kbps_per_vehicle", "net.naive_vs_ours", "net.host_tick_ms_16", "net.host_tick_ms_16_hostile",
                           "net.host_tick_hostile_vs_calm"};
    std::string filter;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--list") {
            for (const char* n : names) std::printf("%s\n", n);
            return 0;
        }
        if (a == "--filter" && i + 1 < argc) filter = argv[++i];
    }
    auto wanted = [&](const std::string& n) { return filter.empty() || n.rfind(filter, 0) == 0 || filter.rfind(n, 0) == 0; };
    if (wanted(names[0]) || wanted(names[1])) PoseBandwidth();
    if (wanted(names[2]) || wanted(names[3]) || wanted(names[4])) {
        // Calm and hostile alternate, so a noisy moment of the machine falls on both alike.
        std::vector<double> calm, hostile;
        for (int round = 0; round < 3; ++round) {
            calm.push_back(HostTick16(false));
            hostile.push_back(HostTick16(true));
        }
        std::sort(calm.begin(), calm.end());
        std::sort(hostile.begin(), hostile.end());
        std::printf("BENCH net.host_tick_ms_16 %.3f ms\n", calm[1]);
        std::printf("BENCH net.host_tick_ms_16_hostile %.3f ms\n", hostile[1]);
        std::printf("BENCH net.host_tick_hostile_vs_calm %.2f x\n", hostile[1] / calm[1]);
    }
    return 0;
}
