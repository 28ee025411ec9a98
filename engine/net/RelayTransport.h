#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/net/Transport.h"
#include "engine/net/UdpTransport.h"

namespace engine {

/// What the relay transport needs to reach the relay, from a relay allocation (host) or a joined one (client).
struct RelayServerData {
    std::string host;                 ///< relay address
    uint16_t port = 0;                ///< relay UDP port
    std::string allocationId;
    uint32_t connectionId = 0;        ///< this peer's connection at the relay
    uint32_t hostConnectionId = 0;    ///< the host's connection (a client sends there)
    std::vector<uint8_t> key;         ///< this connection's 32-byte key
    bool isHost = false;
    std::string connectionType = "dtls";  ///< "dtls": authenticated, encrypted, replays dropped; "udp": plain
};

// Peers reach each other through the relay server. The networking layer's ENet transport runs unchanged on
// loopback: on the host, ENet listens on 127.0.0.1 and every remote client appears as its own local UDP socket;
// on a client, ENet connects to a local socket. A forwarder thread moves those datagrams to and from the relay,
// inside a DTLS 1.2 association keyed by the connection key ("dtls") or as plain frames ("udp").
class RelayTransport : public Transport {
public:
    RelayTransport();
    ~RelayTransport() override;

    /// Where and as whom to connect; call before StartHost/StartClient
    void SetRelayServerData(RelayServerData data);
    uint32_t timeoutMs = 10000; ///< a silent peer is dropped after this long (ENet); 5 s lost joins on lossy links
    size_t maxConnections = 64; ///< host only

    TransportStatus StartHost() override;
    TransportStatus StartClient() override;
    bool Send(ConnectionId connection, Channel channel, std::span<const uint8_t> data) override;
    void Disconnect(ConnectionId connection) override;
    bool Poll(TransportEvent& event) override;
    void Flush() override;
    void Shutdown() override;
    size_t MaxMessageSize() const override { return inner_->MaxMessageSize(); }

    /// True once the relay accepted this peer's bind
    bool bound() const;
    /// Why the relay path failed ("" while it works)
    std::string failure() const;

    class Forwarder;

private:
    TransportStatus CheckData() const;
    /// Client: starts ENet's connection once the relay has bound this peer; false when that could not start
    bool ConnectOnceBound();
    RelayServerData data_;
    std::unique_ptr<UdpTransport> inner_;
    std::unique_ptr<Forwarder> forwarder_;
    bool reportedFailure_ = false;
    std::string failure_;
    bool started_ = false;
    bool clientConnecting_ = false;  ///< client: ENet's connection has been started
    std::vector<ConnectionId> open_;
    std::deque<TransportEvent> pending_;
};

}  // namespace engine
