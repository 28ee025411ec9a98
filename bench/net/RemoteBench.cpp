// Remote riders as the other players see them, each figure printed as "BENCH <name> <value> <unit>":
//   net.remote_error_p99_m.<condition>  the watcher's copy (relayed: owner → host → watcher) against the owner's path
//                                       at the constant lag that fits best, p99 over the route, metres
//   net.shown_lag_ms.<condition>        that lag, ms
//   net.stalled_frames.<condition>      frames the copy moved less than half of what the owner did (riding > 3 m/s)
//   net.snaps_per_min.<condition>       frames the copy jumped instead of easing, per minute (from 6 s on, as above)
//   net.remote_error_naive_vs_ours.<condition>  the same error of a copy that shows each pose as it arrives (no
//                                       buffer), measured in the same run, divided by ours
//   net.vehicle_bytes_per_s             bytes the host sends one receiving client per moving vehicle (a real
//                                       StreetBike on the route), payload without the transport's own headers
//   net.vehicle_naive_vs_ours           one message per tick with the pose and every per-tick value as raw floats,
//                                       divided by ours
// Conditions: relayed_50ms_5pct (50 ± 15 ms per hop, 5 % loss), relayed_200ms_10pct (200 ± 50 ms, 10 % loss, 5 %
// held back by a further latency). The route (38 s): up to 20 m/s, a slalom, a jump, a wheelie, a long turn.
// Usage: bench_net_remote [--list] [--filter PREFIX]; REMOTE_SEED=N draws another run of the same link conditions.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/RemoteRide.h"

using namespace support;

namespace {

struct Condition {
    const char* name;
    LinkConditions link;
};

// The route, as the owner's hands on its buttons, by time since the start.
void Route(RemoteRoom& room, double t) {
    const bool slalom = t >= 8 && t < 16;
    const bool jump = t >= 16 && t < 16 + 1.0 / 60;
    const bool wheelie = t >= 19 && t < 22;
    const bool turn = t >= 23 && t < 31;
    room.KeepPace(wheelie ? 12.0f : turn ? 15.0f : 20.0f);
    const int phase = static_cast<int>((t - 8) / 0.8) % 2;
    RemoteRoom::Press(room.Left(), slalom && phase == 0);
    RemoteRoom::Press(room.Right(), (slalom && phase == 1) || turn);
    RemoteRoom::Press(room.Wheelie(), wheelie);
    if (jump) room.Launch(room.Speed(), 5);
}

struct RouteResult {
    Fit fit;
    Motion motion;
    double snapsPerMinute = 0;
    double bytesPerSecond = 0, naiveBytesPerSecond = 0;
};

RouteResult RunRoute(const LinkConditions& link, bool buffered) {
    RemoteRoom room;
    RouteResult r;
    if (!room.ok()) {
        std::fprintf(stderr, "  the room does not start: %s\n", room.error.c_str());
        r.fit.p99 = NAN;
        return r;
    }
    room.memory.conditions = link;
    if (const char* seed = getenv("REMOTE_SEED")) room.memory.Seed(std::strtoull(seed, nullptr, 10));
    if (!buffered) room.Copy(2).interpolate = false;
    const double seconds = 38, from = 6;
    PoseTimelineStats before;
    NetworkStats bytesBefore;
    size_t naive = 0;
    const uint64_t watcher = room.net[2]->LocalClientId();
    const int sub = room.net[0]->OnTick.Add([&](uint64_t) {
        if (room.now < from) return;
        // One message: kind and object id as 32-bit words, the pose as seven floats, every per-tick value as a float.
        naive += 4 + 4 + 7 * 4 + 4 * room.Copy(0).tickValueCount();
    });
    double started = 0;
    room.Run(seconds, [&](double t) {
        if (t >= from && started == 0) {
            started = room.now;
            bytesBefore = room.net[0]->StatsOf(watcher);
            before = room.Copy(2).stats();
        }
        Route(room, t);
    });
    room.net[0]->OnTick.Remove(sub);
    const NetworkStats after = room.net[0]->StatsOf(watcher);
    const double measured = room.now - started;
    r.fit = BestLag(room.ownerPath, room.watcherPath, from, 1.0);
    if (getenv("REMOTE_DUMP") && buffered)
        for (size_t i = 0; i < room.watcherPath.t.size(); ++i) {
            const double e = Vector3::Distance(room.watcherPath.v[i], room.ownerPath.At(room.watcherPath.t[i] - r.fit.lag));
            if (e > 0.3) std::fprintf(stderr, "ERR %.3f %.2f\n", room.watcherPath.t[i], e);
        }
    r.motion = Steps(room.ownerPath, room.watcherPath, r.fit.lag, from);
    r.snapsPerMinute = double(room.Copy(2).stats().snaps - before.snaps) / (measured / 60);
    r.bytesPerSecond = double(after.bytesSentReliable + after.bytesSentUnreliable - bytesBefore.bytesSentReliable -
                              bytesBefore.bytesSentUnreliable) /
                       measured;
    r.naiveBytesPerSecond = double(naive) / measured;
    std::fprintf(stderr, "  downstream to the watcher: %.0f B/s reliable, %.0f B/s poses\n",
                 double(after.bytesSentReliable - bytesBefore.bytesSentReliable) / measured,
                 double(after.bytesSentUnreliable - bytesBefore.bytesSentUnreliable) / measured);
    const PoseTimelineStats& s = room.Copy(2).stats();
    std::fprintf(stderr, "  %s copy: %llu poses received, %llu used, %llu late, %llu extrapolated frames, delay %.0f ms\n",
                 buffered ? "buffered" : "naive", static_cast<unsigned long long>(s.received),
                 static_cast<unsigned long long>(s.used), static_cast<unsigned long long>(s.late),
                 static_cast<unsigned long long>(s.extrapolatedFrames), room.Copy(2).bufferDelay() * 1000);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const Condition conditions[] = {
        {"relayed_50ms_5pct", {0.035, 0.03, 0.05, 0, 0}},
        {"relayed_200ms_10pct", {0.15, 0.10, 0.10, 0, 0.05}},
    };
    std::vector<std::string> names;
    for (const Condition& c : conditions)
        for (const char* f : {"net.remote_error_p99_m.", "net.shown_lag_ms.", "net.stalled_frames.", "net.snaps_per_min.",
                              "net.remote_error_naive_vs_ours."})
            names.push_back(f + std::string(c.name));
    names.push_back("net.vehicle_bytes_per_s");
    names.push_back("net.vehicle_naive_vs_ours");
    std::string filter;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--list") {
            for (const std::string& n : names) std::printf("%s\n", n.c_str());
            return 0;
        }
        if (a == "--filter" && i + 1 < argc) filter = argv[++i];
    }
    auto wanted = [&](const std::string& n) { return filter.empty() || n.rfind(filter, 0) == 0 || filter.rfind(n, 0) == 0; };
    bool first = true;
    for (const Condition& c : conditions) {
        bool any = false;
        for (const std::string& n : names)
            any = any || (n.find(c.name) != std::string::npos && wanted(n));
        const bool bytes = first && (wanted("net.vehicle_bytes_per_s") || wanted("net.vehicle_naive_vs_ours"));
        if (!any && !bytes) {
            first = false;
            continue;
        }
        std::fprintf(stderr, "  %s\n", c.name);
        const RouteResult ours = RunRoute(c.link, true);
        if (any) {
            const RouteResult naive = RunRoute(c.link, false);
            std::printf("BENCH net.remote_error_p99_m.%s %.3f m\n", c.name, ours.fit.p99);
            std::printf("BENCH net.shown_lag_ms.%s %.0f ms\n", c.name, ours.fit.lag * 1000);
            std::printf("BENCH net.stalled_frames.%s %d frames\n", c.name, ours.motion.stalls);
            std::printf("BENCH net.snaps_per_min.%s %.1f 1/min\n", c.name, ours.snapsPerMinute);
            std::printf("BENCH net.remote_error_naive_vs_ours.%s %.2f x\n", c.name, naive.fit.p99 / ours.fit.p99);
            std::fprintf(stderr, "  naive copy: p99 %.3f m at %.0f ms, %d stalled frames\n", naive.fit.p99, naive.fit.lag * 1000,
                         naive.motion.stalls);
        }
        if (bytes) {
            std::printf("BENCH net.vehicle_bytes_per_s %.0f B/s\n", ours.bytesPerSecond);
            std::printf("BENCH net.vehicle_naive_vs_ours %.2f x\n", ours.naiveBytesPerSecond / ours.bytesPerSecond);
        }
        first = false;
    }
    return 0;
}
