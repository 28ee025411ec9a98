#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/net/MessageDecoder.h"
#include "engine/net/NetContext.h"

namespace engine {

/// Counters of one connection, for tests and the log.
struct NetworkStats {
    uint64_t messagesDropped = 0;   ///< refused: by validation, over budget, or by a request's handler
    uint64_t bytesSentReliable = 0, bytesSentUnreliable = 0;
    uint64_t bytesReceived = 0;
    uint64_t unknownPoseEntries = 0;  ///< pose entries for objects this side does not have (skipped)
    uint64_t unloggedRefusals = 0;    ///< refusals left out of the log by its rate limit
};

/// A rate limit for log lines: a burst of them, then one a second; what it holds back is counted.
struct LogLimit {
    static constexpr double Burst = 10, PerSecond = 1;
    double tokens = Burst, refilledAt = -1;
    uint64_t held = 0;  ///< lines held back since the last one written
    /// True when a line may be written now; `note` then says how many were held back before it.
    bool Allow(double now, std::string& note);
};

/// One open transport connection: on the host a client (accepted or still in its handshake), on a client the host.
struct NetPeer {
    ConnectionId connection = 0;
    uint64_t clientId = 0;
    bool accepted = false;
    std::string remote;  ///< the transport's name for the other side's address ("" when unknown)
    std::string lobbyPlayerId;
    double connectedAt = 0;
    int garbage = 0;  ///< refused messages so far
    bool closing = false;
    NetworkStats stats;
    LogLimit log;  ///< lines about this peer's refusals
};

// The connections of the networking layer: the handshake and its bounds (time, how many at once, per
// address, the room's capacity), client ids, counting refused messages with a rate-limited log, and
// closing connections with a reason.
class Connections {
public:
    explicit Connections(NetContext& ctx) : ctx_(ctx) {}

    std::map<ConnectionId, NetPeer>& peers() { return peers_; }
    const std::map<ConnectionId, NetPeer>& peers() const { return peers_; }
    NetPeer* Find(ConnectionId connection);
    /// An accepted client's connection (nullptr when there is none).
    NetPeer* OfClient(uint64_t clientId);
    const NetPeer* OfClient(uint64_t clientId) const;
    /// The connection to the host (client side; nullptr before it opened).
    NetPeer* Host() { return peers_.empty() ? nullptr : &peers_.begin()->second; }

    /// A transport connection opened. A client sends its ConnectRequest on it; the host refuses it at
    /// once when too many handshakes are under way (in all, or from its address).
    NetPeer& Opened(ConnectionId connection, const std::string& remote, const std::string& gameVersion,
                    const std::string& lobbyPlayerId);
    /// Forgets a closed connection; returns it (connection 0 when it was not known).
    NetPeer Remove(ConnectionId connection);
    void Send(NetPeer& peer, Channel channel, const std::vector<uint8_t>& bytes);
    /// Goodbye with the reason, then closes (a kick, too many invalid messages, a handshake too slow).
    void Close(NetPeer& peer, const std::string& reason);
    /// Host: ConnectRefuse with the reason, then closes a connection still in its handshake.
    void RefuseHandshake(NetPeer& peer, const std::string& reason);
    /// Host: answers a ConnectRequest; true when the peer was accepted.
    bool HandleHello(NetPeer& peer, const DecodedMessage& m, const std::string& gameVersion);
    /// Counts and logs a refused message; the host closes a client at the refusal threshold.
    void Refuse(NetPeer& peer, DecodeError error, const std::vector<uint8_t>& data);
    /// The same for a refusal described in words (a request's handler said no).
    void Refuse(NetPeer& peer, const std::string& why);
    /// Host: closes the connections whose handshake took longer than the limit.
    void DropLate(double now);
    /// Host: Goodbye to every accepted client.
    void SayGoodbye(const std::string& reason);

    /// "client 3", or "a connection in its handshake" before it has an id.
    static std::string Who(const NetPeer& peer);
    std::vector<uint64_t> ClientIds() const;
    void Clear() { peers_.clear(); }
    void ResetIds() { nextClientId_ = 1; }

private:
    void Count(NetPeer& peer, const std::string& line);
    void Leave(NetPeer& peer, MessageKind kind, const std::string& reason);  // the message with its reason, then close
    int Pending(const std::string* remote) const;
    void LogHandshake(const std::string& line);

    LogLimit handshakeLog_;  // lines about connections refused or dropped in their handshake
    NetContext& ctx_;
    std::map<ConnectionId, NetPeer> peers_;
    uint64_t nextClientId_ = 1;
};

}  // namespace engine
