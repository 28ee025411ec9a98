#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/net/Transport.h"

namespace engine {

class MemoryTransport;

/// Link conditions a MemoryNetwork applies to every message (both directions).
struct LinkConditions {
    double latency = 0;      ///< one-way delay, seconds
    double jitter = 0;       ///< extra delay drawn uniformly from [0, jitter], seconds
    double loss = 0;         ///< chance an unreliable message is lost; a reliable one is resent (arrives later)
    double duplicate = 0;    ///< chance an unreliable message arrives twice
    double reorder = 0;      ///< chance a message is held back by one more latency (overtaken by later ones)
    double outageUntil = 0;  ///< until this time (the network's clock) the link is down: unreliable messages are
                             ///< lost, reliable ones go once it is back
};

// The medium that in-process transports talk through: one host and any number of clients, with
// configurable latency, jitter, loss, duplication and reordering. Time comes from a clock the test
// sets (simulated seconds), so a test running Worlds faster than real time still sees the delays.
// Reliable messages arrive once and in order; unreliable ones may be lost, duplicated or overtaken, as UDP
// datagrams are.
class MemoryNetwork {
public:
    MemoryNetwork();
    ~MemoryNetwork();
    MemoryNetwork(const MemoryNetwork&) = delete;
    MemoryNetwork& operator=(const MemoryNetwork&) = delete;

    LinkConditions conditions;  ///< applied to messages sent from now on

    /// A new endpoint on this network; StartHost or StartClient decides its role.
    std::unique_ptr<MemoryTransport> CreateTransport();
    /// The time source, in seconds (default: a steady real-time clock).
    void SetClock(std::function<double()> clock) { clock_ = std::move(clock); }
    double Now() const { return clock_(); }
    void Seed(uint64_t seed) { rng_.seed(seed); }
    /// Messages in flight (for tests).
    size_t InFlight() const { return queue_.size(); }

    // Internals shared with MemoryTransport.
    enum class PacketType : uint8_t { Connect, Accept, Refuse, Data, Close };
    struct Packet {
        double deliverAt = 0;
        uint64_t order = 0;
        int from = 0, to = 0;   // endpoint ids
        ConnectionId conn = 0;  // the receiver's id for the connection
        PacketType type = PacketType::Data;
        Channel channel = Channel::Reliable;
        uint64_t seq = 0;
        std::vector<uint8_t> data;
        std::string reason;
    };
    struct Link {  // one side's view of a connection
        int peer = 0;                  // the other endpoint
        ConnectionId peerConn = 0;     // the other side's id for it
        double lastReliableAt = 0;     // keeps reliable messages in order
        uint64_t nextSeq = 1;          // unreliable sequence sent
        uint64_t lastSeqDelivered = 0; // unreliable sequence received
        bool open = false;
    };

private:
    friend class MemoryTransport;
    int Register(MemoryTransport* t);
    void Unregister(int id);
    void Post(int from, ConnectionId conn, PacketType type, Channel channel, std::vector<uint8_t> data, std::string reason = {});
    std::vector<Packet> TakeDue(int endpoint);
    double Uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_); }

    std::function<double()> clock_;
    std::mt19937_64 rng_{1};
    std::map<int, MemoryTransport*> endpoints_;
    std::vector<Packet> queue_;
    int nextEndpoint_ = 1;
    int host_ = 0;
    uint64_t order_ = 0;
};

}  // namespace engine
