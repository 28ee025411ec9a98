#pragma once
// Quiet test Worlds and the run loop of several peers as Worlds in one process, shared by the network, session
// and crash scenarios.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/World.h"
#include "engine/net/MemoryNetwork.h"

namespace support {

using namespace engine;

/// Options for a World that does not echo its log, with a fixed seed.
inline WorldOptions Quiet(const std::string& name, uint64_t seed) {
    WorldOptions o;
    o.name = name;
    o.seed = seed;
    o.logEcho = false;
    return o;
}

/// Peers as Worlds in one process over a memory network whose clock is the simulated time. PeerT has a
/// `std::unique_ptr<World> world`.
template <class PeerT>
class PeerLoop {
public:
    MemoryNetwork memory;
    double now = 0;
    std::vector<std::unique_ptr<PeerT>> peers;

    PeerLoop() { memory.SetClock([this] { return now; }); }
    PeerLoop(const PeerLoop&) = delete;
    PeerLoop& operator=(const PeerLoop&) = delete;

    /// One frame of dt for every peer, in the order they were added.
    void Frame(double dt) {
        now += dt;
        for (auto& p : peers) p->world->RunFrame(dt);
    }
    /// Runs every World for `seconds` of simulated time in frames of dt.
    void Run(double seconds, double dt = 1.0 / 60.0) {
        for (double t = 0; t < seconds - 1e-9; t += dt) Frame(dt);
    }
    /// Runs until pred holds (at most `limit` simulated seconds); true when it did.
    bool RunUntil(const std::function<bool()>& pred, double limit = 5.0, double dt = 1.0 / 60.0) {
        for (double t = 0; t < limit; t += dt) {
            if (pred()) return true;
            Frame(dt);
        }
        return pred();
    }
};

}  // namespace support
