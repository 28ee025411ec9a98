#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>

#include "engine/net/Transport.h"

struct _ENetHost;
struct _ENetPeer;

namespace engine {

// UDP through ENet: channel 0 reliable and ordered, channel 1 unreliable and sequenced.
// Direct mode: the host listens on `listenAddress` (or, when that is empty, on `address`, so the
// local-play default "127.0.0.1" stays on this machine) at `port`; a client connects to address:port.
class UdpTransport : public Transport {
public:
    static constexpr uint16_t DefaultPort = 27015;

    UdpTransport();
    ~UdpTransport() override;

    /// Where clients connect (and, without a listen address, where the host listens).
    void SetConnectionData(std::string address, uint16_t port, std::string listenAddress = {});
    std::string address = "127.0.0.1";  ///< host name or IPv4 address
    uint16_t port = DefaultPort;        ///< UDP port; 0 lets the host pick a free one (see boundPort())
    std::string listenAddress;          ///< host only: interface to listen on ("0.0.0.0" for all)
    size_t maxConnections = 64;         ///< host only
    uint32_t timeoutMs = 10000;         ///< a silent peer is dropped after this long (ms)
    /// Host: a connection's address as reported (TransportEvent::remote) is the IP alone, so every
    /// port of one machine shares the per-address bound; true adds the port (the relay's local links,
    /// one port per relay connection).
    bool remoteWithPort = false;
    /// Host: ENet connection slots one address may hold at once; a further connection from it is reset
    /// unanswered, so one machine cannot take every slot (the networking layer's own handshake bounds
    /// come after a connection has a slot).
    size_t maxConnectionsPerAddress = 8;
    /// Longest wait (ms) before a connection request (client) or its answer (host) goes again while unanswered.
    /// ENet waits twice as long after every loss (0.5, 1.5, 3.5, 7.5, 15.5 s after the first try), so three losses
    /// in a row on a lossy link cost a player seconds of "connecting"; only the handshake is held to this.
    uint32_t handshakeResendMaxMs = 1000;

    /// The port the host actually listens on (useful with port 0).
    uint16_t boundPort() const { return boundPort_; }

    TransportStatus StartHost() override;
    TransportStatus StartClient() override;
    bool Send(ConnectionId connection, Channel channel, std::span<const uint8_t> data) override;
    void Disconnect(ConnectionId connection) override;
    bool Poll(TransportEvent& event) override;
    void Flush() override;
    void Shutdown() override;

private:
    void Service();
    void Limit();  // the protocol's bounds on ENet's own reassembly and queues
    void HurryHandshakes();  // handshakeResendMaxMs on the connection requests and answers waiting for an answer
    _ENetHost* host_ = nullptr;
    bool isHost_ = false;
    uint16_t boundPort_ = 0;
    ConnectionId nextConn_ = 1;
    std::unordered_map<ConnectionId, _ENetPeer*> peers_;
    std::deque<TransportEvent> events_;
    bool enetInitialised_ = false;
};

}  // namespace engine
