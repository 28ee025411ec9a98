#include "engine/net/UdpTransport.h"

#include <enet/enet.h>
#include <enet/time.h>

#include <arpa/inet.h>

#include <chrono>
#include <mutex>

#include "engine/net/Protocol.h"

namespace engine {

namespace {
// ENet's global start-up is process wide; several transports (one per test World) share it.
std::mutex gEnetMutex;
int gEnetUsers = 0;

bool AcquireEnet() {
    std::lock_guard lock(gEnetMutex);
    // A failed start leaves the count at zero, so the next transport tries again.
    if (gEnetUsers == 0 && enet_initialize() != 0) return false;
    ++gEnetUsers;
    return true;
}

void ReleaseEnet() {
    std::lock_guard lock(gEnetMutex);
    if (--gEnetUsers == 0) enet_deinitialize();
}

constexpr uint32_t kShutDownCode = 1;  // disconnect data: the other side shut down

// A peer silent for silentMs is dropped (sooner it cannot be: every unacknowledged packet waits that long). One
// that still answers is dropped only after ENet's full run of retransmissions or three times as long: with equal
// bounds, three lost tries in a row on a lossy mobile link (5 % loss, 100 ms round trip) already ended the ride.
void SetPeerTimeout(ENetPeer* peer, uint32_t silentMs) { enet_peer_timeout(peer, 0, silentMs, 3 * silentMs); }

// Gives 0 for a peer without an id, since a null data pointer converts to 0 and nextConn_ starts
// at 1.
ConnectionId IdOf(ENetPeer* peer) { return static_cast<ConnectionId>(reinterpret_cast<uintptr_t>(peer->data)); }
}  // namespace

// A failure is only remembered here; StartHost and StartClient report it.
UdpTransport::UdpTransport() { enetInitialised_ = AcquireEnet(); }

// The ENet host must be destroyed before this transport gives up its share of the library, because
// the last release shuts ENet down.
UdpTransport::~UdpTransport() {
    Shutdown();
    if (enetInitialised_) ReleaseEnet();
}

void UdpTransport::SetConnectionData(std::string addr, uint16_t p, std::string listen) {
    address = std::move(addr);
    port = p;
    listenAddress = std::move(listen);
}

TransportStatus UdpTransport::StartHost() {
    if (!enetInitialised_) return TransportStatus::Fail("ENet could not be initialised");
    if (host_) return TransportStatus::Fail("already started");
    ENetAddress addr{};
    const std::string& bindTo = listenAddress.empty() ? address : listenAddress;
    if (enet_address_set_host(&addr, bindTo.c_str()) != 0)
        return TransportStatus::Fail("cannot resolve listen address \"" + bindTo + "\"");
    addr.port = port;
    host_ = enet_host_create(&addr, maxConnections, 2, 0, 0);
    if (!host_) return TransportStatus::Fail("cannot listen on " + bindTo + ":" + std::to_string(port) + " (port in use?)");
    Limit();
    isHost_ = true;
    boundPort_ = host_->address.port;
    return TransportStatus::Ok();
}

TransportStatus UdpTransport::StartClient() {
    if (!enetInitialised_) return TransportStatus::Fail("ENet could not be initialised");
    if (host_) return TransportStatus::Fail("already started");
    ENetAddress addr{};
    if (enet_address_set_host(&addr, address.c_str()) != 0)
        return TransportStatus::Fail("cannot resolve host address \"" + address + "\"");
    addr.port = port;
    host_ = enet_host_create(nullptr, 1, 2, 0, 0);
    if (!host_) return TransportStatus::Fail("cannot open a UDP socket");
    Limit();
    ENetPeer* peer = enet_host_connect(host_, &addr, 2, 0);
    if (!peer) {
        Shutdown();
        return TransportStatus::Fail("cannot start connecting to " + address);
    }
    SetPeerTimeout(peer, timeoutMs);
    const ConnectionId id = nextConn_++;
    peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
    peers_[id] = peer;
    isHost_ = false;
    return TransportStatus::Ok();
}

void UdpTransport::Limit() {
    // ENet would otherwise reassemble packets of up to 32 MiB, and queue as much per peer, before any
    // check of ours sees them: a peer would decide how much this side allocates. Oversized packets are
    // now dropped at their first fragment.
    host_->maximumPacketSize = Protocol::MaxMessageBytes;
    host_->maximumWaitingData = Protocol::MaxWaitingBytes;
}

bool UdpTransport::Send(ConnectionId connection, Channel channel, std::span<const uint8_t> data) {
    if (!host_ || data.size() > MaxMessageSize()) return false;
    auto it = peers_.find(connection);
    if (it == peers_.end() || it->second->state != ENET_PEER_STATE_CONNECTED) return false;
    // Unreliable messages are not sequenced: a late pose may still be shown (it carries its own time).
    const uint32_t flags = channel == Channel::Reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED;
    ENetPacket* packet = enet_packet_create(data.data(), data.size(), flags);
    if (!packet) return false;
    if (enet_peer_send(it->second, static_cast<uint8_t>(channel), packet) != 0) {
        enet_packet_destroy(packet);
        return false;
    }
    return true;
}

void UdpTransport::Disconnect(ConnectionId connection) {
    auto it = peers_.find(connection);
    if (it == peers_.end()) return;
    // Queued reliable messages go first; the Disconnected event comes from Service().
    enet_peer_disconnect_later(it->second, 0);
}

void UdpTransport::HurryHandshakes() {
    // ENet keeps what waits for an acknowledgement in each peer's sentReliableCommands, each with its wait until it
    // is sent again, doubled after every try. While a peer is connecting (the client's request, the host's answer)
    // the wait is held to the cap; once connected, ENet's own schedule from the measured round trip applies, and
    // with it its timeouts for a silent peer. ENet gives a peer up once a wait reaches its limit and the peer has
    // been silent for timeoutMs: on the host, a request whose answer is never acknowledged still frees its slot
    // after timeoutMs (the limit comes down with the wait); a client keeps asking until the networking layer's
    // own deadline.
    for (size_t i = 0; i < host_->peerCount; ++i) {
        ENetPeer& peer = host_->peers[i];
        if (peer.state != ENET_PEER_STATE_CONNECTING && peer.state != ENET_PEER_STATE_ACKNOWLEDGING_CONNECT) continue;
        for (ENetListIterator it = enet_list_begin(&peer.sentReliableCommands); it != enet_list_end(&peer.sentReliableCommands);
             it = enet_list_next(it)) {
            auto* command = reinterpret_cast<ENetOutgoingCommand*>(it);
            if (command->roundTripTimeout > handshakeResendMaxMs) command->roundTripTimeout = handshakeResendMaxMs;
            if (peer.state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT && command->roundTripTimeoutLimit > handshakeResendMaxMs)
                command->roundTripTimeoutLimit = handshakeResendMaxMs;
            // ENet looks at a peer's waits only from its next timeout on, set when the first of them was sent.
            const enet_uint32 due = command->sentTime + command->roundTripTimeout;
            if (ENET_TIME_LESS(due, peer.nextTimeout)) peer.nextTimeout = due;
        }
    }
}

void UdpTransport::Service() {
    if (!host_) return;
    if (handshakeResendMaxMs > 0) HurryHandshakes();
    ENetEvent ev;
    while (host_ && enet_host_service(host_, &ev, 0) > 0) {
        switch (ev.type) {
            case ENET_EVENT_TYPE_CONNECT: {
                ConnectionId id = IdOf(ev.peer);
                if (id == 0) {  // a new peer on the host
                    size_t fromThere = 0;
                    for (const auto& [other, p] : peers_)
                        fromThere += p->address.host == ev.peer->address.host &&
                                     (!remoteWithPort || p->address.port == ev.peer->address.port);
                    if (fromThere >= maxConnectionsPerAddress) {
                        enet_peer_reset(ev.peer);
                        break;
                    }
                    id = nextConn_++;
                    ev.peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
                    peers_[id] = ev.peer;
                    SetPeerTimeout(ev.peer, timeoutMs);
                }
                char ip[INET_ADDRSTRLEN] = {};
                in_addr a{};
                a.s_addr = ev.peer->address.host;
                inet_ntop(AF_INET, &a, ip, sizeof ip);
                std::string remote = ip;
                if (remoteWithPort) remote += ":" + std::to_string(ev.peer->address.port);
                events_.push_back({TransportEvent::Type::Connected, id, Channel::Reliable, {}, {}, std::move(remote)});
                // A client hands the connection over before ENet services again: ENet has not yet sent its
                // acknowledgement of the host's answer, so it goes out in one datagram with the first message the
                // networking layer sends (its connection request). Sent apart, the request overtook the
                // acknowledgement or outlived its loss on a jittery, lossy link, and the host, not connected yet,
                // dropped it unanswered; every such try doubled the wait for the next one.
                if (!isHost_) return;
                break;
            }
            case ENET_EVENT_TYPE_RECEIVE: {
                const ConnectionId id = IdOf(ev.peer);
                if (id != 0 && ev.channelID <= 1) {
                    events_.push_back({TransportEvent::Type::Data, id, static_cast<Channel>(ev.channelID),
                                       std::vector<uint8_t>(ev.packet->data, ev.packet->data + ev.packet->dataLength), {}, {}});
                }
                enet_packet_destroy(ev.packet);
                break;
            }
            case ENET_EVENT_TYPE_DISCONNECT: {
                const ConnectionId id = IdOf(ev.peer);
                if (id != 0) {
                    peers_.erase(id);
                    std::string why = ev.data == kShutDownCode ? "the other side shut down"
                                      : isHost_ ? "the client closed the connection or timed out"
                                                : "the host closed the connection or could not be reached";
                    events_.push_back({TransportEvent::Type::Disconnected, id, Channel::Reliable, {}, std::move(why), {}});
                }
                ev.peer->data = nullptr;
                break;
            }
            case ENET_EVENT_TYPE_NONE: break;
        }
    }
}

bool UdpTransport::Poll(TransportEvent& event) {
    if (events_.empty()) Service();
    if (events_.empty()) return false;
    event = std::move(events_.front());
    events_.pop_front();
    return true;
}

void UdpTransport::Flush() {
    if (host_) enet_host_flush(host_);
}

void UdpTransport::Shutdown() {
    if (!host_) return;
    // Let what is queued (a goodbye) go out first and give the peers a moment to acknowledge the
    // disconnect; whoever does not answer within 100 ms is dropped. The disconnect carries a code, so a
    // peer that gets it before the goodbye still learns why.
    for (auto& [id, peer] : peers_) enet_peer_disconnect_later(peer, kShutDownCode);
    enet_host_flush(host_);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    size_t open = peers_.size();
    ENetEvent ev;
    // Waits in steps of up to 10 ms and ends early once all have answered. With two peers, open
    // goes from 2 to 1 at the first answer; if the second stays silent, the loop ends at the
    // deadline.
    while (open > 0 && std::chrono::steady_clock::now() < until) {
        if (enet_host_service(host_, &ev, 10) <= 0) continue;
        if (ev.type == ENET_EVENT_TYPE_DISCONNECT && ev.peer->data) {
            // Clearing the pointer marks this peer as finished, so the loop below picks out just
            // those that did not answer.
            ev.peer->data = nullptr;
            --open;
        } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
            enet_packet_destroy(ev.packet);
        }
    }
    for (auto& [id, peer] : peers_)
        if (peer->data) {
            peer->data = nullptr;
            enet_peer_disconnect_now(peer, kShutDownCode);
        }
    // Undelivered events are discarded too, so Poll returns nothing from the old session.
    // nextConn_ keeps counting, so a restart continues with new ids.
    peers_.clear();
    events_.clear();
    enet_host_destroy(host_);
    host_ = nullptr;
    boundPort_ = 0;
}

}  // namespace engine
