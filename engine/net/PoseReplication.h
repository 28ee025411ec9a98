#pragma once
#include <array>
#include <deque>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/net/MessageDecoder.h"
#include "engine/net/NetContext.h"
#include "engine/net/PoseCodec.h"
#include "engine/net/WireWriter.h"

namespace engine {

class Connections;
class NetworkedTransform;
class Spawning;
struct NetPeer;

// Object poses on the tick: quantised, delta coded against what each connection has acknowledged,
// sent unreliably; received poses go to the copies' interpolation buffers.
class PoseReplication {
public:
    PoseReplication(NetContext& ctx, Connections& connections, Spawning& spawning)
        : ctx_(ctx), connections_(connections), spawning_(spawning) {}

    /// The tick's message to every connection (poses owned here, relayed ones not sent yet, the acknowledgement).
    void Send();
    /// Host, at the end of every frame: relays the clients' poses that arrived in it at once (see the .cpp).
    void SendRelayedNow();
    void Apply(NetPeer& from, const DecodedMessage& m);
    /// Moves every remote copy along its buffer by dt seconds.
    void UpdateRemotes(double dt);
    void Forget(uint64_t objectId);
    void ForgetPeer(ConnectionId connection) { links_.erase(connection); }
    void Clear() { links_.clear(); }

private:
    struct Based {  // a pose the connection has acknowledged: the sequence of the message that carried it
        uint64_t sequence = 0;
        PoseRecord record;
    };
    struct Relayed {
        std::deque<uint64_t> stamps;  // the newest stamps sent
        uint64_t tick = 0;            // when one was last sent
    };
    struct Link {  // what one connection was sent and has acknowledged
        std::array<std::pair<uint64_t, std::vector<std::pair<uint64_t, PoseRecord>>>, 64> sent{};
        std::unordered_map<uint64_t, std::array<Based, 2>> acked;  // object → newest two acknowledged poses
        std::unordered_map<uint64_t, Relayed> relayed;  // object → the relayed poses sent
        uint64_t ackedSequence = 0;
        uint64_t sequence = 0;          // the newest Poses sequence sent on it
        uint64_t receivedSequence = 0;  // newest Poses sequence from this connection whose poses were all kept
        bool ackPending = false;
    };
    void Acknowledge(Link& link, uint64_t ack);
    std::unordered_map<uint64_t, PoseRecord> OwnPoses() const;
    /// Whether a relayed pose waits for this connection.
    bool RelayPending(ConnectionId conn, const NetPeer& peer, Link& link) const;
    /// Sends one Poses message with sequence `seq` (and remembers what it carried).
    void SendTo(ConnectionId conn, NetPeer& peer, Link& link, uint64_t seq, const std::unordered_map<uint64_t, PoseRecord>& own);
    /// Appends one pose entry, delta coded against what the connection has acknowledged.
    static void WriteEntry(WireWriter& w, uint64_t seq, uint64_t id, const PoseRecord& rec, Link& link, int tickRate);

    NetContext& ctx_;
    Connections& connections_;
    Spawning& spawning_;
    std::unordered_map<ConnectionId, Link> links_;
};

}  // namespace engine
