/*
 * Relays UDP datagrams between the host and the clients of an allocation, on one socket served by
 * one thread. Run reads datagrams into OnDatagram, which separates DTLS records from plain frames;
 * OnBind ties a source address to a connection, and OnFrame passes Send frames on as Deliver.
 * Peers are keyed by raw socket address, and an allocation's bound map leads from connection id to
 * that address, so the two must change together. The maps need no lock because the relay thread
 * alone touches them, while other threads read atomic counters.
 */
#include "services/RelayServer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace services {

namespace {
// Picks the path in OnDatagram: a first byte of 20 to 25 is taken as a DTLS record, so a plain
// relay frame must not begin with one of these values. An empty datagram counts as 0 and takes the
// plain path.
bool IsDtlsRecord(std::string_view data) {
    uint8_t t = data.empty() ? 0 : static_cast<uint8_t>(data[0]);
    return t >= 20 && t <= 25;
}

// A DTLS ClientHello: handshake record (22), DTLS version (0xFE..), handshake type 1. Only these may reach the
// cookie exchange, and only one with a valid cookie costs an association's memory.
bool IsClientHello(std::string_view data) {
    // 25 bytes are the 13-byte DTLS record header plus the 12-byte handshake header, which puts
    // the handshake type at byte 13. The size test comes first and keeps the index reads in range.
    return data.size() >= 25 && static_cast<uint8_t>(data[0]) == 22 && static_cast<uint8_t>(data[1]) == 0xFE &&
           static_cast<uint8_t>(data[13]) == 1;
}
// The host part of a raw socket address: a flood from many ports of one machine is one source.
std::string HostOf(const std::string& address) {
    // Keeps 4 address bytes for IPv4 or 16 for IPv6 and leaves the port out, so IPv4 sockets of
    // one machine on ports 4000 and 5000 give the same string. Other input is returned whole and
    // counts as its own source.
    const auto* sa = reinterpret_cast<const sockaddr*>(address.data());
    if (address.size() >= sizeof(sockaddr_in) && sa->sa_family == AF_INET)
        return {reinterpret_cast<const char*>(&reinterpret_cast<const sockaddr_in*>(sa)->sin_addr), 4};
    if (address.size() >= sizeof(sockaddr_in6) && sa->sa_family == AF_INET6)
        return {reinterpret_cast<const char*>(&reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr), 16};
    return address;
}
}  // namespace

RelayServer::RelayServer(Storage& storage, RelayServerSettings settings, ServiceLog& log, std::function<int64_t()> nowMs)
    : storage_(storage), settings_(std::move(settings)), log_(log), nowMs_(std::move(nowMs)) {}

RelayServer::~RelayServer() { Stop(); }

Result<void> RelayServer::Start() {
    // Gives DTLS the pre-shared key for the identity a client names. It goes through the same
    // KeyFor as the bind MAC, so an identity that does not parse, or a connection KeyFor does not
    // know, gets no key.
    dtls_ = DtlsSession::ServerContext([this](const std::string& identity) -> std::optional<crypto::Bytes> {
        std::string allocationId;
        uint32_t connection = 0;
        if (!relay::ParsePskIdentity(identity, allocationId, connection)) return std::nullopt;
        return KeyFor(allocationId, connection);
    });
    if (!dtls_) return Error{"cannot create the DTLS context", kReasonInternal};
    listener_ = DtlsSession::Listener(dtls_);

    addrinfo hints{}, *found = nullptr;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    std::string port = std::to_string(settings_.port);
    if (getaddrinfo(settings_.host.c_str(), port.c_str(), &hints, &found) != 0 || !found)
        return Error{"cannot resolve relay address " + settings_.host, kReasonInternal};
    fd_ = ::socket(found->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int ok = fd_ >= 0 ? ::bind(fd_, found->ai_addr, found->ai_addrlen) : -1;
    freeaddrinfo(found);
    if (ok != 0) {
        std::string why = std::strerror(errno);
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return Error{"cannot bind relay " + settings_.host + ":" + port + ": " + why, kReasonInternal};
    }
    int size = 4 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    // With port 0 the system picks the port, so the real one is read back from the socket. IPv4
    // and IPv6 keep it in different structs.
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &len);
    port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    // Set before the thread starts; otherwise Run could see false and leave at once.
    running_ = true;
    thread_ = std::thread([this] { Run(); });
    return Ok();
}

// Run notices the cleared flag after its current round, as poll waits at most 50 ms. The join
// comes before the close so the thread never uses a closed descriptor. A second call finds nothing
// to do, which lets the destructor follow an explicit Stop.
void RelayServer::Stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void RelayServer::Run() {
    pthread_setname_np(pthread_self(), "rl-relay");
    std::string buffer(2048, '\0');
    int64_t lastSweep = nowMs_();
    while (running_) {
        pollfd p{fd_, POLLIN, 0};
        int r = ::poll(&p, 1, 50);
        if (r > 0) {
            // Drain what is queued before looking at the clock again.
            for (int i = 0; i < 256; ++i) {
                // The cap of 256 datagrams a round keeps a steady stream from holding off Sweep.
                // recvfrom overwrites len with the address size, so it is set again for each read.
                sockaddr_storage from{};
                socklen_t len = sizeof from;
                ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
                // A negative value means the queue is empty or the read failed. An empty datagram
                // gives 0 and is still passed on.
                if (n < 0) break;
                std::string address(reinterpret_cast<const char*>(&from), len);
                try {
                    OnDatagram(address, std::string_view(buffer.data(), static_cast<size_t>(n)));
                } catch (const StorageUnavailable&) {
                    ++dropped_;  // a bind that needed the storage: the peer sends it again
                }
            }
        }
        int64_t now = nowMs_();
        if (now - lastSweep >= 200) {
            // Set before the call, so a sweep that throws waits another 200 ms instead of running
            // again at once.
            lastSweep = now;
            try {
                Sweep(now);
            } catch (const StorageUnavailable&) {
                // tried again on the next round
            }
        }
    }
}

void RelayServer::SendRaw(const std::string& address, std::string_view data) {
    ::sendto(fd_, data.data(), data.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(address.data()),
             static_cast<socklen_t>(address.size()));
}

// A plain peer gets the frame as it is; for a DTLS peer it first becomes records in outgoing_.
// That shared list is cleared here, so a caller must not be walking it.
void RelayServer::SendTo(Peer& peer, const std::string& frame) {
    if (!peer.dtls) {
        SendRaw(peer.address, frame);
        return;
    }
    outgoing_.clear();
    if (peer.dtls->Send(frame, outgoing_))
        for (const auto& d : outgoing_) SendRaw(peer.address, d);
}

void RelayServer::OnDatagram(const std::string& address, std::string_view data) {
    const int64_t now = nowMs_();
    auto it = peers_.find(address);
    if (IsDtlsRecord(data)) {
        if (it == peers_.end()) return OnNewDtlsPeer(address, data);
        Peer& peer = it->second;
        // An address bound as a plain peer cannot switch to DTLS while its entry lives.
        if (!peer.dtls) {
            ++dropped_;
            return;
        }
        messages_.clear();
        outgoing_.clear();
        // Replies go out before the frames are handled, because handling a frame may call SendTo,
        // which reuses outgoing_.
        peer.dtls->Receive(data, messages_, outgoing_);
        for (const auto& d : outgoing_) SendRaw(address, d);
        // This return leaves seenMs alone, so handshake records buy no time: with the default
        // limit of 5000 ms a new association must deliver its first frame within five seconds or
        // Sweep drops it.
        if (messages_.empty()) {
            // A record that failed authentication or repeated an earlier one yields nothing.
            if (peer.dtls->connected()) ++dropped_;
            return;
        }
        std::vector<std::string> frames;
        frames.swap(messages_);
        for (const auto& frame : frames) {
            auto again = peers_.find(address);  // a frame may have released this peer
            if (again == peers_.end()) break;
            again->second.seenMs = now;
            OnFrame(again->second, frame);
        }
        return;
    }
    // The entry is made before OnBind runs because the binding is stored in the peer and answered
    // through it. A Bind from a known plain address goes on to OnFrame instead.
    if (relay::PeekType(data) == relay::FrameType::Bind && it == peers_.end()) {
        if (peers_.size() >= settings_.maxPeers) {
            ++dropped_;
            return;
        }
        Peer peer;
        peer.address = address;
        peer.seenMs = now;
        it = peers_.emplace(address, std::move(peer)).first;
        OnBind(it->second, data);
        // A plain peer is kept only once it has bound.
        auto again = peers_.find(address);
        if (again != peers_.end() && !again->second.bound) peers_.erase(again);
        peerCount_ = peers_.size();
        return;
    }
    // An address with a DTLS association cannot fall back to plain frames, and an unknown address
    // that is not binding gets no answer.
    if (it == peers_.end() || it->second.dtls) {
        ++dropped_;
        return;
    }
    it->second.seenMs = now;
    OnFrame(it->second, data);
}

void RelayServer::OnNewDtlsPeer(const std::string& address, std::string_view hello) {
    // These tests come first, so a hello that cannot be accepted never reaches the cookie
    // exchange.
    if (peers_.size() >= settings_.maxPeers || !IsClientHello(hello) || !listener_) {
        ++dropped_;
        return;
    }
    // Stateless until the client proves its address: a ClientHello without a valid cookie gets a HelloVerifyRequest
    // and leaves nothing behind, so replayed hellos from many ports cost no slot.
    outgoing_.clear();
    // On false, outgoing_ holds what the client needs to try again. On true, its contents wait
    // until the limits below have passed and the peer is stored.
    if (!listener_->Listen(hello, address, outgoing_)) {
        for (const auto& d : outgoing_) SendRaw(address, d);
        return;
    }
    const std::string host = HostOf(address);
    // The lookup with [] creates a zero entry for a host not seen before; the next line removes
    // it, so a refused source leaves nothing in the map.
    if (pendingHandshakes_ >= settings_.maxPendingHandshakes || pendingByHost_[host] >= settings_.maxPendingPerAddress) {
        if (pendingByHost_[host] == 0) pendingByHost_.erase(host);
        ++dropped_;
        return;  // the listener starts afresh with the next hello
    }
    // Both counts go down again in EndPending. A pending peer must pass through it before it is
    // dropped, or its slot stays taken and new handshakes are refused in the end.
    ++pendingHandshakes_;
    ++pendingByHost_[host];
    Peer peer;
    peer.address = address;
    peer.pending = true;
    // The session that checked the cookie becomes this peer's own, so a new listener is made for
    // the next unknown address.
    peer.dtls = std::move(listener_);
    peer.seenMs = nowMs_();
    listener_ = DtlsSession::Listener(dtls_);
    peers_.emplace(address, std::move(peer));
    peerCount_ = peers_.size();
    for (const auto& d : outgoing_) SendRaw(address, d);
}

// Called when a peer binds and when it expires; the flag makes a second call do nothing, so a slot
// is not given back twice.
void RelayServer::EndPending(Peer& peer) {
    if (!peer.pending) return;
    peer.pending = false;
    --pendingHandshakes_;
    auto it = pendingByHost_.find(HostOf(peer.address));
    if (it != pendingByHost_.end() && --it->second == 0) pendingByHost_.erase(it);
}

// Returns the cached allocation, or reads the record when it is not cached or a refresh is asked
// for. A refresh replaces the key, limits and issued ids but keeps bound and lastBind, which live
// in this cache; losing them would cut off live peers and let old binds pass again.
RelayServer::Allocation* RelayServer::FindAllocation(const std::string& id, bool refresh) {
    auto it = allocations_.find(id);
    if (it != allocations_.end() && !refresh) return &it->second;
    auto record = storage_.GetAllocation(id);
    // An allocation held by another relay on the shared store is unknown here: its peers are at that relay.
    if (!record || record->relayId != settings_.relayId) return nullptr;
    auto key = crypto::Base64UrlDecode(record->keyBase64);
    if (!key) return nullptr;
    if (it == allocations_.end()) it = allocations_.emplace(id, Allocation{}).first;
    Allocation& a = it->second;
    a.key.assign(key->begin(), key->end());
    a.hostConnection = record->hostConnectionId;
    a.maxConnections = record->maxConnections;
    a.issued = record->issuedConnections;
    return &a;
}

// Tries the cache, then reads the storage again if the id is not live there. Joins add ids to the
// stored record, so a player who joined after the allocation was cached is found on the second
// pass. The host's id has no time limit.
std::optional<crypto::Bytes> RelayServer::KeyFor(const std::string& allocationId, uint32_t connectionId) {
    for (bool refresh : {false, true}) {
        Allocation* a = FindAllocation(allocationId, refresh);
        if (!a) return std::nullopt;
        const int64_t now = nowMs_();
        if (connectionId == a->hostConnection ||
            std::any_of(a->issued.begin(), a->issued.end(), [&](const IssuedConnection& c) {
                return c.id == connectionId && c.LiveAt(now, settings_.issuedTtlMs);
            }))
            return relay::ConnectionKey(a->key, allocationId, connectionId);
    }
    return std::nullopt;
}

// Proof comes first (MAC, then DTLS identity), then the repeat, timestamp and capacity tests, then
// the storage; the binding itself changes last. A refusal or an exception therefore leaves
// existing bindings as they were.
void RelayServer::OnBind(Peer& peer, std::string_view frame) {
    auto check = relay::DecodeBind(frame, [this](const std::string& id, uint32_t conn) { return KeyFor(id, conn); });
    auto refuse = [&](relay::BindRefusal why) {
        ++refusedBinds_;
        SendTo(peer, relay::EncodeBindRefused(why));
    };
    using R = relay::BindCheck::Result;
    if (check.result == R::Malformed) {
        ++dropped_;
        return;
    }
    if (check.result == R::Unknown) return refuse(relay::BindRefusal::Unknown);
    if (check.result == R::BadMac) {
        WarnAbout(peer.address, "relay bind refused: bad mac");
        return refuse(relay::BindRefusal::BadMac);
    }
    const auto& bind = check.bind;
    // The handshake proved the key of one connection, and the bind must name that same one.
    // Otherwise an association opened for one connection could carry another.
    if (peer.dtls && peer.dtls->identity() != relay::PskIdentity(bind.allocationId, bind.connectionId))
        return refuse(relay::BindRefusal::BadMac);
    Allocation* a = FindAllocation(bind.allocationId, false);
    if (!a) return refuse(relay::BindRefusal::Unknown);
    // Must come before the timestamp test, which would refuse the repeated bind as stale.
    if (peer.bound) {
        // One address carries one connection; a repeated bind (its answer was lost) is answered again.
        if (peer.allocationId == bind.allocationId && peer.connectionId == bind.connectionId)
            SendTo(peer, relay::EncodeBindOk(bind.connectionId));
        else
            refuse(relay::BindRefusal::Unknown);
        return;
    }
    // Each bind must be newer than the last accepted for that connection: a captured bind cannot be replayed.
    auto last = a->lastBind.find(bind.connectionId);
    // An equal timestamp counts as old: after 1000 is accepted, 1000 is refused and 1001 passes.
    // lastBind is kept when a peer leaves, so the rule still holds when it returns.
    if (last != a->lastBind.end() && bind.timestampMs <= last->second) return refuse(relay::BindRefusal::Stale);
    const bool isHost = bind.connectionId == a->hostConnection;
    auto current = a->bound.find(bind.connectionId);
    // The host and connections already bound need no new place. The host is taken out of the
    // count: with maxConnections 4 and five entries including the host, clients is 4 and a new
    // client is refused.
    if (!isHost && current == a->bound.end()) {
        int clients = static_cast<int>(a->bound.size()) - (a->bound.count(a->hostConnection) ? 1 : 0);
        if (clients >= a->maxConnections) return refuse(relay::BindRefusal::Full);
    }
    // The storage learns of the bind first: when it cannot be reached nothing here changes, and the peer's next
    // bind tries again.
    if (isHost)
        storage_.UpdateAllocation(bind.allocationId, [](AllocationRecord& r) -> std::optional<Error> {
            // Keeps RelayService::Sweep from deleting the allocation as one whose host never
            // bound.
            r.hostBound = true;
            return std::nullopt;
        });
    else
        MarkIssued(bind.allocationId, bind.connectionId, true);
    if (current != a->bound.end() && current->second != peer.address) {
        // The connection moved to a new address (a restart or a new port): the old binding ends.
        auto old = peers_.find(current->second);
        if (old != peers_.end()) {
            // Erased directly and not through Unbind, which for a host that moved would release
            // the whole allocation.
            old->second.bound = false;
            peers_.erase(old);
            peerCount_ = peers_.size();
        }
    }
    // Recorded after the storage call, so a bind that failed there can be sent again unchanged
    // without being stale.
    a->lastBind[bind.connectionId] = bind.timestampMs;
    a->bound[bind.connectionId] = peer.address;
    peer.bound = true;
    EndPending(peer);
    peer.isHost = isHost;
    peer.allocationId = bind.allocationId;
    peer.connectionId = bind.connectionId;
    SendTo(peer, relay::EncodeBindOk(bind.connectionId));
}

// Changes the stored record first and then the cached copy, so KeyFor sees the new state without a
// refresh. If the storage throws, the cached copy stays as it was.
void RelayServer::MarkIssued(const std::string& allocationId, uint32_t connectionId, bool bound) {
    const int64_t now = nowMs_();
    auto mark = [&](std::vector<IssuedConnection>& issued) {
        for (auto& c : issued)
            if (c.id == connectionId) {
                c.bound = bound;
                c.issuedMs = now;  // an ended binding may bind again within the time a new id has
            }
    };
    storage_.UpdateAllocation(allocationId, [&](AllocationRecord& r) -> std::optional<Error> {
        mark(r.issuedConnections);
        return std::nullopt;
    });
    if (auto a = allocations_.find(allocationId); a != allocations_.end()) mark(a->second.issued);
}

void RelayServer::WarnAbout(const std::string& address, const std::string& message) {
    const std::string host = HostOf(address);
    const int64_t now = nowMs_();
    // try_emplace stores the time for a new source and leaves a known one alone. With warnEveryMs
    // at 10000, a warning at 0 holds back one at 9999 and lets one at 10000 through. The held
    // count is shared by all sources.
    auto [it, fresh] = lastWarnMs_.try_emplace(host, now);
    if (!fresh && now - it->second < settings_.warnEveryMs) {
        ++warningsHeld_;
        return;
    }
    it->second = now;
    log_.Warn(message, {{"held back", std::to_string(warningsHeld_)}});
    warningsHeld_ = 0;
}

void RelayServer::OnFrame(Peer& peer, std::string_view frame) {
    auto type = relay::PeekType(frame);
    if (!type) {
        ++dropped_;
        return;
    }
    switch (*type) {
        case relay::FrameType::Bind: OnBind(peer, frame); return;
        case relay::FrameType::Ping:
            // An unbound peer gets no Pong. The ping has already renewed seenMs in OnDatagram,
            // which is how a quiet connection stays bound.
            if (peer.bound) SendTo(peer, relay::EncodeSimple(relay::FrameType::Pong));
            return;
        case relay::FrameType::Send: {
            uint32_t dest = 0;
            std::string_view payload;
            if (!peer.bound || !relay::DecodeAddressed(frame, dest, payload)) {
                ++dropped_;
                return;
            }
            auto a = allocations_.find(peer.allocationId);
            if (a == allocations_.end()) {
                ++dropped_;
                return;
            }
            // A star: the host talks to its clients, a client only to its host.
            if (!peer.isHost && dest != a->second.hostConnection) {
                ++dropped_;
                return;
            }
            auto target = a->second.bound.find(dest);
            if (target == a->second.bound.end() || dest == peer.connectionId) {
                ++dropped_;
                return;
            }
            auto to = peers_.find(target->second);
            if (to == peers_.end()) {
                ++dropped_;
                return;
            }
            // The destination id gives way to the sender's, so the receiver learns who sent the
            // payload. SendTo uses the target's own transport, so DTLS and plain peers can talk to
            // each other.
            SendTo(to->second, relay::EncodeAddressed(relay::FrameType::Deliver, peer.connectionId, payload));
            ++forwarded_;
            return;
        }
        default: ++dropped_; return;
    }
}

void RelayServer::Unbind(Peer& peer) {
    if (!peer.bound) return;
    peer.bound = false;
    if (!peer.isHost) {
        try {
            MarkIssued(peer.allocationId, peer.connectionId, false);
        } catch (const StorageUnavailable&) {
            // the id stays marked bound in the storage until its allocation ends
        }
    }
    auto a = allocations_.find(peer.allocationId);
    if (a == allocations_.end()) return;
    auto b = a->second.bound.find(peer.connectionId);
    // The address is compared so that a binding since taken over by another address is left in
    // place.
    if (b != a->second.bound.end() && b->second == peer.address) a->second.bound.erase(b);
    if (peer.isHost) ReleaseAllocation(peer.allocationId, "host gone");
}

// Cuts off the local peers first and then deletes the record. An id that is no longer cached is
// fine, as happens when Sweep repeats a deletion that failed.
void RelayServer::ReleaseAllocation(const std::string& id, const char* why) {
    auto a = allocations_.find(id);
    if (a != allocations_.end()) {
        for (const auto& [conn, address] : a->second.bound) {
            auto p = peers_.find(address);
            if (p != peers_.end()) {
                p->second.bound = false;
                peers_.erase(p);
            }
        }
        allocations_.erase(a);
    }
    peerCount_ = peers_.size();
    try {
        if (storage_.DeleteAllocation(id)) log_.Info("relay allocation released", {{"allocation", id}, {"why", why}});
        releaseLater_.erase(id);
    } catch (const StorageUnavailable&) {
        releaseLater_.insert(id);  // its join code must stop working once the storage is back
    }
}

void RelayServer::Sweep(int64_t now) {
    std::vector<std::string> expired;
    for (auto& [address, peer] : peers_) {
        int64_t limit = settings_.handshakeTimeoutMs;
        if (peer.bound) {
            limit = settings_.idleTimeoutMs;
            if (peer.isHost) {
                auto a = allocations_.find(peer.allocationId);
                // The host counts itself in bound, so a size of 1 means no client is there. By
                // default it then gets 60000 ms of silence instead of 10000.
                if (a != allocations_.end() && a->second.bound.size() <= 1) limit = settings_.aloneTimeoutMs;
            }
        }
        // Addresses are collected here and erased below, as erasing inside this loop would
        // invalidate its iterator.
        if (now - peer.seenMs > limit || (peer.dtls && peer.dtls->failed())) expired.push_back(address);
        else if (peer.dtls && !peer.dtls->connected()) {
            outgoing_.clear();
            peer.dtls->Tick(outgoing_);
            for (const auto& d : outgoing_) SendRaw(address, d);
        }
    }
    for (const auto& address : expired) {
        auto it = peers_.find(address);
        // A host earlier in the list may have released its allocation and erased this address with
        // it.
        if (it == peers_.end()) continue;
        // Taken out of the map first, because Unbind may erase entries from peers_ and still needs
        // this peer.
        Peer peer = std::move(it->second);
        peers_.erase(it);
        EndPending(peer);
        Unbind(peer);
    }
    // Allocations released elsewhere (never bound, or removed from the shared store) end their bindings here.
    if (now - lastStoreCheckMs_ >= 1000) {
        std::erase_if(lastWarnMs_, [&](const auto& w) { return now - w.second >= settings_.warnEveryMs; });
        // Set before the storage calls, so a storage that cannot be reached is asked again after a
        // second and not on the next sweep.
        lastStoreCheckMs_ = now;
        // Walks a copy because ReleaseAllocation changes releaseLater_. The gone list below exists
        // for the same reason, with allocations_.
        for (const auto& id : std::vector<std::string>(releaseLater_.begin(), releaseLater_.end()))
            ReleaseAllocation(id, "host gone");
        std::vector<std::string> gone;
        for (const auto& [id, a] : allocations_)
            if (!storage_.GetAllocation(id)) gone.push_back(id);
        for (const auto& id : gone) ReleaseAllocation(id, "released");
    }
    peerCount_ = peers_.size();
}

}  // namespace services
