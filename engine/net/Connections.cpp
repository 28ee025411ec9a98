#include "engine/net/Connections.h"

#include "engine/net/Utf8.h"
#include "engine/net/WireWriter.h"

namespace engine {

NetPeer* Connections::Find(ConnectionId connection) {
    auto it = peers_.find(connection);
    return it == peers_.end() ? nullptr : &it->second;
}

NetPeer* Connections::OfClient(uint64_t clientId) {
    for (auto& [conn, peer] : peers_)
        if (peer.accepted && peer.clientId == clientId) return &peer;
    return nullptr;
}

const NetPeer* Connections::OfClient(uint64_t clientId) const { return const_cast<Connections*>(this)->OfClient(clientId); }

NetPeer& Connections::Opened(ConnectionId connection, double now, const std::string& gameVersion, const std::string& lobbyPlayerId) {
    NetPeer& p = peers_[connection];
    p.connection = connection;
    p.connectedAt = now;
    if (ctx_.client()) {
        std::vector<uint8_t> hello = NetContext::Begin(MessageKind::ConnectRequest);
        WireWriter w(hello);
        w.PutVarint(Protocol::Version);
        w.PutString(Utf8::CutAtBoundary(gameVersion, Protocol::MaxVersionBytes));
        w.PutString(Utf8::CutAtBoundary(lobbyPlayerId, Protocol::MaxPlayerIdBytes));
        Send(p, Channel::Reliable, hello);
    }
    return p;
}

NetPeer Connections::Remove(ConnectionId connection) {
    auto it = peers_.find(connection);
    if (it == peers_.end()) return {};
    NetPeer peer = std::move(it->second);
    peers_.erase(it);
    return peer;
}

void Connections::Send(NetPeer& peer, Channel channel, const std::vector<uint8_t>& bytes) {
    if (!ctx_.transport) return;
    if (ctx_.transport->Send(peer.connection, channel, bytes))
        (channel == Channel::Reliable ? peer.stats.bytesSentReliable : peer.stats.bytesSentUnreliable) += bytes.size();
}

void Connections::Close(NetPeer& peer, const std::string& reason) {
    if (peer.closing) return;
    std::vector<uint8_t> bye = NetContext::Begin(MessageKind::Goodbye);
    WireWriter(bye).PutString(Utf8::CutAtBoundary(reason, Protocol::MaxReasonBytes));
    Send(peer, Channel::Reliable, bye);
    peer.closing = true;
    ctx_.transport->Disconnect(peer.connection);
    ctx_.Log("Disconnecting client " + std::to_string(peer.clientId) + ": " + reason);
}

bool Connections::HandleHello(NetPeer& peer, const DecodedMessage& m, const std::string& gameVersion) {
    if (!ctx_.host() || peer.accepted) return false;
    std::string refusal;
    if (m.protocolVersion != Protocol::Version) {
        refusal = "protocol version " + std::to_string(m.protocolVersion) + " is not the host's " + std::to_string(Protocol::Version);
    } else if (m.gameVersion != gameVersion) {
        refusal = "game version " + m.gameVersion + " is not the host's " + gameVersion;
    }
    if (!refusal.empty()) {
        std::vector<uint8_t> no = NetContext::Begin(MessageKind::ConnectRefuse);
        WireWriter(no).PutString(refusal);
        Send(peer, Channel::Reliable, no);
        peer.closing = true;
        ctx_.transport->Disconnect(peer.connection);
        ctx_.Log("Refused a connection: " + refusal);
        return false;
    }
    peer.accepted = true;
    peer.clientId = nextClientId_++;
    peer.lobbyPlayerId = m.playerId;
    std::vector<uint8_t> yes = NetContext::Begin(MessageKind::ConnectAccept);
    WireWriter w(yes);
    w.PutVarint(peer.clientId);
    w.PutVarint(static_cast<uint64_t>(ctx_.tickRate));
    Send(peer, Channel::Reliable, yes);
    ctx_.Log("Client " + std::to_string(peer.clientId) + " connected" +
             (peer.lobbyPlayerId.empty() ? std::string() : " (player " + peer.lobbyPlayerId + ")"));
    return true;
}

void Connections::Refuse(NetPeer& peer, DecodeError error, const std::vector<uint8_t>& data, int threshold) {
    peer.stats.messagesDropped++;
    const std::string who = ctx_.host() ? "client " + std::to_string(peer.clientId) : "the host";
    if (error == DecodeError::NotOwner && !data.empty() && data[0] == static_cast<uint8_t>(MessageKind::Request)) {
        ctx_.Log(NetContext::kOwnershipError, true);
    } else {
        ctx_.Log("Dropped a message from " + who + ": " + DecodeErrorName(error) + " (kind " +
                     std::to_string(data.empty() ? 0 : data[0]) + ", " + std::to_string(data.size()) + " bytes)",
                 true);
    }
    if (ctx_.host() && ++peer.garbage >= threshold && !peer.closing) {
        if (peer.accepted) {
            Close(peer, "too many invalid messages");
        } else {
            peer.closing = true;
            ctx_.transport->Disconnect(peer.connection);
        }
    }
}

void Connections::DropLate(double now, double timeout) {
    for (auto& [conn, peer] : peers_)
        if (!peer.accepted && !peer.closing && now - peer.connectedAt > timeout) {
            peer.closing = true;
            ctx_.transport->Disconnect(conn);
        }
}

void Connections::SayGoodbye(const std::string& reason) {
    for (auto& [conn, peer] : peers_) {
        if (!peer.accepted) continue;
        std::vector<uint8_t> bye = NetContext::Begin(MessageKind::Goodbye);
        WireWriter(bye).PutString(reason);
        Send(peer, Channel::Reliable, bye);
    }
}

std::vector<uint64_t> Connections::ClientIds() const {
    std::vector<uint64_t> ids;
    for (const auto& [conn, peer] : peers_)
        if (peer.accepted) ids.push_back(peer.clientId);
    return ids;
}

}  // namespace engine
