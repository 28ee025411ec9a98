/*
 * Turns packets of the shared MemoryNetwork into transport events and keeps this endpoint's table
 * of connections. A client's StartClient posts a Connect, the host's Poll answers with an Accept,
 * and the client's Poll then opens its link, after which Send works in both directions. Poll does
 * all the receiving, so a handshake advances only while both sides keep polling. An id_ of 0 means
 * the network has been destroyed, and net_ must not be touched then.
 */
#include "engine/net/MemoryTransport.h"

#include <algorithm>

namespace engine {

using PT = MemoryNetwork::PacketType;

MemoryTransport::MemoryTransport(MemoryNetwork& network) : net_(network) { id_ = net_.Register(this); }

MemoryTransport::~MemoryTransport() {
    Shutdown();
    // Shutdown has to come first: Post drops packets from an endpoint that is no longer
    // registered, so the Close messages would be lost.
    if (id_) net_.Unregister(id_);
}

TransportStatus MemoryTransport::StartHost() {
    if (!id_) return TransportStatus::Fail("the memory network is gone");
    if (started_) return TransportStatus::Fail("already started");
    if (net_.host_ && net_.host_ != id_) return TransportStatus::Fail("another host is already listening on this memory network");
    net_.host_ = id_;
    host_ = started_ = true;
    return TransportStatus::Ok();
}

TransportStatus MemoryTransport::StartClient() {
    if (!id_) return TransportStatus::Fail("the memory network is gone");
    if (started_) return TransportStatus::Fail("already started");
    started_ = true;
    host_ = false;
    if (!net_.host_) {
        // Like a connection attempt that times out: reported as an event, not as a start failure.
        events_.push_back({TransportEvent::Type::Disconnected, 1, Channel::Reliable, {}, "no host is listening", {}});
        return TransportStatus::Ok();
    }
    // The link starts closed and without the host's connection id; Send refuses data until the
    // Accept supplies both.
    links_[1] = MemoryNetwork::Link{net_.host_, 0, 0, 1, 0, false};
    net_.Post(id_, 1, PT::Connect, Channel::Reliable, {});
    return TransportStatus::Ok();
}

bool MemoryTransport::Send(ConnectionId connection, Channel channel, std::span<const uint8_t> data) {
    if (data.size() > MaxMessageSize()) return false;
    auto it = links_.find(connection);
    if (!id_ || it == links_.end() || !it->second.open) return false;
    // Counts accepted messages before the network draws for loss, so lost ones are included.
    bytesSent[static_cast<int>(channel)] += data.size();
    net_.Post(id_, connection, PT::Data, channel, std::vector<uint8_t>(data.begin(), data.end()));
    return true;
}

void MemoryTransport::Disconnect(ConnectionId connection) {
    auto it = links_.find(connection);
    if (it == links_.end()) return;
    // Posted before the link is erased, because Post reads the peer and its connection id from the
    // link.
    if (id_ && it->second.open) net_.Post(id_, connection, PT::Close, Channel::Reliable, {}, "closed by the other side");
    links_.erase(it);
    events_.push_back({TransportEvent::Type::Disconnected, connection, Channel::Reliable, {}, "closed locally", {}});
}

void MemoryTransport::Shutdown() {
    if (id_) {
        for (auto& [conn, link] : links_)
            if (link.open) net_.Post(id_, conn, PT::Close, Channel::Reliable, {}, "the other side shut down");
        if (net_.host_ == id_) net_.host_ = 0;
    }
    links_.clear();
    // Events not yet polled are dropped, and no Disconnected event is queued for the links closed
    // here.
    events_.clear();
    started_ = host_ = false;
}

bool MemoryTransport::Poll(TransportEvent& event) {
    if (id_ && started_) {
        // TakeDue returns packets already removed from the queue, so the Post in the Connect case
        // can grow the queue without disturbing this loop.
        for (MemoryNetwork::Packet& p : net_.TakeDue(id_)) {
            switch (p.type) {
                case PT::Connect: {
                    if (!host_) break;
                    const ConnectionId c = nextConn_++;
                    // The peer's connection id is 1 because a client numbers its only connection
                    // 1. The host side is open at once, without waiting for the client to see the
                    // Accept.
                    links_[c] = MemoryNetwork::Link{p.from, 1, 0, 1, 0, true};
                    auto from = net_.endpoints_.find(p.from);
                    std::string remote = from != net_.endpoints_.end() && !from->second->address.empty()
                                             ? from->second->address
                                             : "memory " + std::to_string(p.from);
                    events_.push_back({TransportEvent::Type::Connected, c, Channel::Reliable, {}, {}, std::move(remote)});
                    net_.Post(id_, c, PT::Accept, Channel::Reliable, {});
                    break;
                }
                case PT::Accept: {
                    auto it = links_.find(p.conn ? p.conn : 1);
                    if (it == links_.end()) break;
                    // For an Accept, seq carries the host's id for this connection; later packets
                    // from the client are addressed with it.
                    it->second.peerConn = static_cast<ConnectionId>(p.seq);
                    it->second.open = true;
                    events_.push_back({TransportEvent::Type::Connected, it->first, Channel::Reliable, {}, {}, {}});
                    break;
                }
                case PT::Refuse: break;
                case PT::Close: {
                    auto it = links_.find(p.conn);
                    if (it == links_.end()) break;
                    links_.erase(it);
                    events_.push_back({TransportEvent::Type::Disconnected, p.conn, Channel::Reliable, {}, p.reason, {}});
                    break;
                }
                case PT::Data: {
                    auto it = links_.find(p.conn);
                    if (it == links_.end() || !it->second.open) break;
                    // A late packet does not lower the mark, and its data is queued as an event
                    // all the same.
                    if (p.channel == Channel::Unreliable) it->second.lastSeqDelivered = std::max(it->second.lastSeqDelivered, p.seq);
                    events_.push_back({TransportEvent::Type::Data, p.conn, p.channel, std::move(p.data), {}, {}});
                    break;
                }
            }
        }
    }
    // One call yields at most one event, so a caller repeats until false to drain what has
    // arrived.
    if (events_.empty()) return false;
    event = std::move(events_.front());
    events_.pop_front();
    return true;
}

}  // namespace engine
