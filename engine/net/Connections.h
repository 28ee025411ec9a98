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
    uint64_t messagesDropped = 0;   ///< refused by validation
    uint64_t bytesSentReliable = 0, bytesSentUnreliable = 0;
    uint64_t bytesReceived = 0;
};

/// One open transport connection: on the host a client (accepted or still in its handshake), on a client the host.
struct NetPeer {
    ConnectionId connection = 0;
    uint64_t clientId = 0;
    bool accepted = false;
    std::string lobbyPlayerId;
    double connectedAt = 0;
    int garbage = 0;  ///< refused messages so far
    bool closing = false;
    NetworkStats stats;
};

// The connections of the networking layer: the handshake, client ids, counting refused messages and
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

    /// A transport connection opened; a client sends its ConnectRequest on it.
    NetPeer& Opened(ConnectionId connection, double now, const std::string& gameVersion, const std::string& lobbyPlayerId);
    /// Forgets a closed connection; returns it (connection 0 when it was not known).
    NetPeer Remove(ConnectionId connection);
    void Send(NetPeer& peer, Channel channel, const std::vector<uint8_t>& bytes);
    /// Goodbye with the reason, then closes (a kick, too many invalid messages).
    void Close(NetPeer& peer, const std::string& reason);
    /// Host: answers a ConnectRequest; true when the peer was accepted.
    bool HandleHello(NetPeer& peer, const DecodedMessage& m, const std::string& gameVersion);
    /// Counts and logs a refused message; the host closes a client at `threshold` refusals.
    void Refuse(NetPeer& peer, DecodeError error, const std::vector<uint8_t>& data, int threshold);
    /// Host: closes the connections whose handshake took longer than `timeout` seconds.
    void DropLate(double now, double timeout);
    /// Host: Goodbye to every accepted client.
    void SayGoodbye(const std::string& reason);

    std::vector<uint64_t> ClientIds() const;
    void Clear() { peers_.clear(); }
    void ResetIds() { nextClientId_ = 1; }

private:
    NetContext& ctx_;
    std::map<ConnectionId, NetPeer> peers_;
    uint64_t nextClientId_ = 1;
};

}  // namespace engine
