/*
 * Keeps one NetPeer per transport connection and takes it from opening through the handshake to
 * its close. Opened sends a client's hello or, on the host, checks the handshake limits;
 * HandleHello then accepts the peer with a new id or refuses it. Refused messages all pass through
 * Count, which can end in Close. Closing only marks the peer and disconnects it: the entry stays
 * in the map until Remove or Clear, so code that walks the peers has to consider the closing flag.
 */
#include "engine/net/Connections.h"

#include <algorithm>

#include "engine/net/Utf8.h"
#include "engine/net/WireWriter.h"

namespace engine {

// A token bucket: each line costs one token, and tokens return with time up to Burst. After ten
// lines at time 0, five more are held back; at time 1 one token is back, so the next line passes
// with the note " (5 similar lines left out)". A negative refilledAt marks the first call, which
// starts the clock. When the answer is false, note is left untouched.
bool LogLimit::Allow(double now, std::string& note) {
    if (refilledAt < 0) refilledAt = now;
    tokens = std::min(Burst, tokens + (now - refilledAt) * PerSecond);
    refilledAt = now;
    if (tokens < 1) {
        ++held;
        return false;
    }
    tokens -= 1;
    note = held ? " (" + std::to_string(held) + " similar lines left out)" : std::string();
    held = 0;
    return true;
}

NetPeer* Connections::Find(ConnectionId connection) {
    auto it = peers_.find(connection);
    return it == peers_.end() ? nullptr : &it->second;
}

// The accepted check matters because peers still in their handshake all carry clientId 0.
NetPeer* Connections::OfClient(uint64_t clientId) {
    for (auto& [conn, peer] : peers_)
        if (peer.accepted && peer.clientId == clientId) return &peer;
    return nullptr;
}

const NetPeer* Connections::OfClient(uint64_t clientId) const { return const_cast<Connections*>(this)->OfClient(clientId); }

std::string Connections::Who(const NetPeer& peer) {
    return peer.accepted ? "client " + std::to_string(peer.clientId) : std::string("a connection in its handshake");
}

// Counts handshakes under way, from one address or, with nullptr, from all. Closing peers are left
// out, so refused connections do not use up the limit.
int Connections::Pending(const std::string* remote) const {
    int n = 0;
    for (const auto& [conn, peer] : peers_)
        if (!peer.accepted && !peer.closing && (!remote || peer.remote == *remote)) ++n;
    return n;
}

// One limit is shared by all handshakes, because every new connection brings a fresh LogLimit of
// its own and a stream of them would otherwise go unbounded.
void Connections::LogHandshake(const std::string& line) {
    std::string note;
    if (handshakeLog_.Allow(ctx_.Now(), note)) ctx_.Log(line + note);
}

NetPeer& Connections::Opened(ConnectionId connection, const std::string& remote, const std::string& gameVersion,
                             const std::string& lobbyPlayerId) {
    NetPeer& p = peers_[connection];
    p.connection = connection;
    p.remote = remote;
    p.connectedAt = ctx_.Now();
    if (ctx_.client()) {
        std::vector<uint8_t> hello = NetContext::Begin(MessageKind::ConnectRequest);
        WireWriter w(hello);
        w.PutVarint(Protocol::Version);
        w.PutString(Utf8::CutAtBoundary(gameVersion, Protocol::MaxVersionBytes));
        w.PutString(Utf8::CutAtBoundary(lobbyPlayerId, Protocol::MaxPlayerIdBytes));
        Send(p, Channel::Reliable, hello);
    } else if (Pending(nullptr) > ctx_.limits.maxPendingHandshakes) {
        // The new peer is already in the map and counts itself, hence the strict comparison: with
        // a limit of 8, the eighth handshake proceeds and the ninth is refused. A refused peer is
        // still returned, with closing set.
        RefuseHandshake(p, "too many connections are being set up at once; try again in a moment");
    } else if (!remote.empty() && Pending(&remote) > ctx_.limits.maxPendingPerAddress) {
        // An empty remote means the address is unknown; such peers are not counted together as one
        // address.
        RefuseHandshake(p, "too many connections from one address are being set up; try again in a moment");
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

// The reason has to be sent before Disconnect. The closing flag is set in between, so any later
// Close or RefuseHandshake for this peer returns at once instead of sending a second farewell.
void Connections::Leave(NetPeer& peer, MessageKind kind, const std::string& reason) {
    std::vector<uint8_t> msg = NetContext::Begin(kind);
    WireWriter(msg).PutString(Utf8::CutAtBoundary(reason, Protocol::MaxReasonBytes));
    Send(peer, Channel::Reliable, msg);
    peer.closing = true;
    ctx_.transport->Disconnect(peer.connection);
}

void Connections::Close(NetPeer& peer, const std::string& reason) {
    if (peer.closing) return;
    Leave(peer, MessageKind::Goodbye, reason);
    if (peer.accepted)
        ctx_.Log("Disconnecting " + Who(peer) + ": " + reason);
    else
        LogHandshake("Disconnecting " + Who(peer) + ": " + reason);
}

void Connections::RefuseHandshake(NetPeer& peer, const std::string& reason) {
    if (peer.closing) return;
    Leave(peer, MessageKind::ConnectRefuse, reason);
    LogHandshake("Refused a connection: " + reason);
}

bool Connections::HandleHello(NetPeer& peer, const DecodedMessage& m, const std::string& gameVersion) {
    if (!ctx_.host() || peer.accepted) return false;
    std::string refusal;
    int clients = 0;
    for (const auto& [conn, p] : peers_) clients += p.accepted && !p.closing;
    if (m.protocolVersion != Protocol::Version) {
        refusal = "protocol version " + std::to_string(m.protocolVersion) + " is not the host's " + std::to_string(Protocol::Version);
    } else if (m.gameVersion != gameVersion) {
        refusal = "game version " + m.gameVersion + " is not the host's " + gameVersion;
    } else if (1 + clients >= ctx_.limits.capacity) {
        // The 1 is the host's own place: with capacity 4, a third client is accepted (1 + 2 is
        // below 4) and a fourth is refused.
        refusal = "the room is full (" + std::to_string(ctx_.limits.capacity) + " players)";
    }
    if (!refusal.empty()) {
        RefuseHandshake(peer, refusal);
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

// Every refusal counts in the statistics, logged or not. Only the host adds to garbage, and it
// closes the peer on the message that reaches the threshold: with 3, on the third.
void Connections::Count(NetPeer& peer, const std::string& line) {
    peer.stats.messagesDropped++;
    std::string note;
    if (peer.log.Allow(ctx_.Now(), note))
        ctx_.Log(line + note, true);
    else
        peer.stats.unloggedRefusals++;
    if (ctx_.host() && ++peer.garbage >= ctx_.limits.garbageThreshold) Close(peer, "too many invalid messages");
}

void Connections::Refuse(NetPeer& peer, DecodeError error, const std::vector<uint8_t>& data) {
    // The first byte of a message is its kind. A request refused for ownership gets its own fixed
    // line; an empty message is reported below as kind 0.
    if (error == DecodeError::NotOwner && !data.empty() && data[0] == static_cast<uint8_t>(MessageKind::Request)) {
        Count(peer, NetContext::kOwnershipError);
    } else {
        const std::string who = ctx_.host() ? Who(peer) : "the host";
        Count(peer, "Dropped a message from " + who + ": " + DecodeErrorName(error) + " (kind " +
                        std::to_string(data.empty() ? 0 : data[0]) + ", " + std::to_string(data.size()) + " bytes)");
    }
}

void Connections::Refuse(NetPeer& peer, const std::string& why) { Count(peer, "Refused a request from " + Who(peer) + ": " + why); }

// Close marks peers without erasing them here, and the closing check keeps a late one from being
// handled again on the next call.
void Connections::DropLate(double now) {
    for (auto& [conn, peer] : peers_)
        if (!peer.accepted && !peer.closing && now - peer.connectedAt > ctx_.limits.handshakeTimeout)
            Close(peer, "the connection was not set up in time");
}

// Only sends the message; the peers are neither marked as closing nor disconnected here.
void Connections::SayGoodbye(const std::string& reason) {
    for (auto& [conn, peer] : peers_) {
        if (!peer.accepted) continue;
        std::vector<uint8_t> bye = NetContext::Begin(MessageKind::Goodbye);
        WireWriter(bye).PutString(reason);
        Send(peer, Channel::Reliable, bye);
    }
}

// Ids come in the map's connection order, and a closing client is still listed until it is
// removed.
std::vector<uint64_t> Connections::ClientIds() const {
    std::vector<uint64_t> ids;
    for (const auto& [conn, peer] : peers_)
        if (peer.accepted) ids.push_back(peer.clientId);
    return ids;
}

}  // namespace engine
