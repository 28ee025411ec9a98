/*
 * Carries ENet traffic through a relay server. ENet runs over plain UDP on the loopback address,
 * and a forwarder thread passes its datagrams between local sockets and the single relay socket,
 * inside DTLS if the data ask for it. Nothing reaches the other side until the relay has accepted
 * a signed bind frame, so a client starts its ENet connection from Poll after that. The caller's
 * thread and the forwarder share the atomic flags and the failure text under its mutex. Shutdown
 * stops ENet before the forwarder, so that ENet's last datagrams still leave.
 */
#include "engine/net/RelayTransport.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "net/relay-protocol/DtlsSession.h"
#include "net/relay-protocol/RelayProtocol.h"

namespace engine {

namespace rp = ::services::relay;

namespace {

// For intervals only: it does not jump when the system time is set, but its zero point means
// nothing to another machine.
int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
// Wall-clock time, used for the bind frame, which a different machine reads.
uint64_t UnixMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A UDP socket on 127.0.0.1 at a free port, optionally connected to 127.0.0.1:peerPort.
int LoopbackSocket(uint16_t peerPort, uint16_t& boundPort) {
    // Non-blocking, because the forwarder reads each socket until it is empty and must not stall
    // there.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    // The bind asked for port 0, so the kernel chose one; it has to be read back before anyone can
    // be told the port.
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    boundPort = ntohs(a.sin_port);
    // Connecting a UDP socket sends nothing. It fixes the destination, so plain send works, and
    // the kernel then delivers only datagrams from that port. The client's socket passes 0 and
    // stays open to whichever port ENet picks.
    if (peerPort != 0) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(peerPort);
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    return fd;
}

}  // namespace

// Moves datagrams between the local ENet sockets and the relay on its own thread.
class RelayTransport::Forwarder {
public:
    Forwarder(RelayServerData data, size_t maxLinks)
        : data_(std::move(data)), dtls_(data_.connectionType == "dtls"), maxLinks_(maxLinks) {}
    ~Forwarder() { Stop(); }

    /// Host: ENet listens on enetPort. Client: opens the local socket ENet will connect to (its port in localPort).
    std::string Start(uint16_t enetPort, uint16_t& localPort) {
        // On an error return the sockets opened so far stay in their members, and Stop, which the
        // destructor also runs, closes them. The thread starts last, once everything it reads has
        // been set.
        addrinfo hints{}, *found = nullptr;
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_DGRAM;
        std::string port = std::to_string(data_.port);
        if (getaddrinfo(data_.host.c_str(), port.c_str(), &hints, &found) != 0 || !found)
            return "cannot resolve the relay address " + data_.host;
        // Only the first resolved address is tried. The connect makes no contact with the relay,
        // so a relay that is down shows up later, as a bind that is never answered.
        relay_ = ::socket(found->ai_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        int ok = relay_ >= 0 ? ::connect(relay_, found->ai_addr, found->ai_addrlen) : -1;
        freeaddrinfo(found);
        if (ok != 0) return "cannot open a socket to the relay " + data_.host + ":" + port;
        enetPort_ = enetPort;
        if (!data_.isHost) {
            local_ = LoopbackSocket(0, localPort);
            if (local_ < 0) return "cannot open a local relay socket";
        }
        running_ = true;
        thread_ = std::thread([this] { Run(); });
        return {};
    }

    void Stop() {
        // The thread is joined before any descriptor is closed, since it polls and sends on them
        // until its final pass. Descriptors are reset to -1 and links cleared, so a second call,
        // such as the destructor's, finds nothing left to close.
        running_ = false;
        if (thread_.joinable()) thread_.join();
        for (auto& [conn, link] : links_) ::close(link.fd);
        links_.clear();
        if (local_ >= 0) ::close(local_);
        if (relay_ >= 0) ::close(relay_);
        local_ = relay_ = -1;
    }

    bool bound() const { return bound_; }
    // Returns a copy under the lock, because the forwarder thread may be writing the text while
    // the caller's thread asks.
    std::string failure() const {
        std::lock_guard lock(mutex_);
        return failure_;
    }

private:
    struct Link {  // host side: one local socket per remote client, so ENet sees each as its own peer
        int fd = -1;
        // Time of the last datagram in either direction, on the steady clock.
        int64_t seenMs = 0;
    };

    // The first reason wins: a later failure that follows from it does not replace the text.
    // Clearing running_ lets Run make its last pass and end; the thread still has to be joined by
    // Stop.
    void Fail(std::string why) {
        std::lock_guard lock(mutex_);
        if (failure_.empty()) failure_ = std::move(why);
        running_ = false;
    }

    void SendFrame(const std::string& frame) {
        if (!session_) {
            ::send(relay_, frame.data(), frame.size(), 0);
            return;
        }
        // One frame may become several datagrams or none, so the session fills a list. out_ is
        // shared scratch space: a caller must have sent its own contents before coming here.
        out_.clear();
        if (session_->Send(frame, out_))
            for (const auto& d : out_) ::send(relay_, d.data(), d.size(), 0);
    }

    void SendBind() {
        // Every attempt, a repeat included, takes a fresh time and the next nonce, so no two bind
        // frames of one forwarder carry the same nonce.
        rp::BindFrame bind{data_.allocationId, data_.connectionId, UnixMs(), bindNonce_++};
        SendFrame(rp::EncodeBind(bind, ::services::crypto::Bytes(data_.key.begin(), data_.key.end())));
    }

    void OnRelayFrame(std::string_view frame, int64_t now) {
        auto type = rp::PeekType(frame);
        if (!type) return;
        switch (*type) {
            case rp::FrameType::BindOk:
                // Binds are repeated until answered, so several BindOk frames may come; only the
                // first releases the waiting frames.
                if (!bound_) {
                    bound_ = true;
                    for (const auto& d : pending_) SendFrame(d);
                    pending_.clear();
                }
                return;
            case rp::FrameType::BindRefused: {
                // The reason is the byte right after the header; a frame without one counts as 0.
                int why = frame.size() > rp::kHeader ? static_cast<uint8_t>(frame[rp::kHeader]) : 0;
                const char* text = why == int(rp::BindRefusal::Full)     ? "the relay allocation is full"
                                   : why == int(rp::BindRefusal::BadMac) ? "the relay refused this connection's key"
                                   : why == int(rp::BindRefusal::Stale)  ? "the relay refused a stale bind"
                                                                         : "the relay allocation no longer exists";
                Fail(text);
                return;
            }
            case rp::FrameType::Deliver: {
                uint32_t from = 0;
                std::string_view payload;
                if (!rp::DecodeAddressed(frame, from, payload)) return;
                // The host picks the local socket by the sender's connection id and opens one at
                // the sender's first datagram. A client takes datagrams from the host's connection
                // id alone, and drops them until ENet has sent something, because its address is
                // unknown before that.
                if (data_.isHost) {
                    auto it = links_.find(from);
                    if (it == links_.end()) {
                        if (links_.size() >= maxLinks_) return;  // as many relay connections as ENet has slots
                        uint16_t unused = 0;
                        // Connected to ENet's port and bound to a port of its own. If connections
                        // 7 and 9 deliver, ENet sees two source ports, and its reply to each port
                        // arrives on the socket that belongs to 7 or 9.
                        Link link{LoopbackSocket(enetPort_, unused), now};
                        if (link.fd < 0) return;
                        it = links_.emplace(from, link).first;
                    }
                    it->second.seenMs = now;
                    ::send(it->second.fd, payload.data(), payload.size(), 0);
                } else if (from == data_.hostConnectionId && enetKnown_) {
                    ::sendto(local_, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&enet_), sizeof enet_);
                }
                return;
            }
            default: return;
        }
    }

    void ToRelay(uint32_t dest, std::string_view payload) {
        // Until the relay has bound this peer, up to 64 frames wait in order; further ones are
        // dropped, as UDP may do anyway.
        std::string frame = rp::EncodeAddressed(rp::FrameType::Send, dest, payload);
        if (bound_) SendFrame(frame);
        else if (pending_.size() < 64) pending_.push_back(std::move(frame));
    }

    void Run() {
        int64_t lastBind = 0, lastPing = SteadyMs(), lastTick = 0, started = SteadyMs();
        if (dtls_) {
            // The session is created and used on this thread alone, so it needs no lock. The same
            // key serves as the handshake's pre-shared key and signs the bind frames.
            session_ = ::services::DtlsSession::Connect(
                ::services::DtlsSession::ClientContext(), rp::PskIdentity(data_.allocationId, data_.connectionId),
                ::services::crypto::Bytes(data_.key.begin(), data_.key.end()));
            out_.clear();
            session_->Start(out_);
            for (const auto& d : out_) ::send(relay_, d.data(), d.size(), 0);
        }
        std::vector<pollfd> fds;
        std::vector<uint32_t> owners;  // connection behind each host link (0 = relay, 1 = client local)
        char buf[2048];
        // Keep forwarding until asked to stop; a last pass sends what ENet queued while shutting down.
        for (bool last = false; running_ || !last;) {
            // When running_ turns false, the loop condition still holds because last is false.
            // This pass then reads every socket whether or not poll reported it, and the break
            // below skips the timers.
            if (!running_) last = true;
            fds.clear();
            owners.clear();
            fds.push_back({relay_, POLLIN, 0});
            owners.push_back(0);
            if (local_ >= 0) {
                fds.push_back({local_, POLLIN, 0});
                owners.push_back(0);
            }
            // The descriptor list is rebuilt each round because links come and go. A link opened
            // while this round's datagrams are handled is polled from the next round on.
            for (const auto& [conn, link] : links_) {
                fds.push_back({link.fd, POLLIN, 0});
                owners.push_back(conn);
            }
            ::poll(fds.data(), fds.size(), last ? 20 : 10);
            const int64_t now = SteadyMs();
            for (size_t i = 0; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN) && !last) continue;
                // At most 64 datagrams per socket and round, so one busy socket cannot keep the
                // others or the timers waiting.
                for (int k = 0; k < 64; ++k) {
                    sockaddr_in from{};
                    socklen_t len = sizeof from;
                    ssize_t n = ::recvfrom(fds[i].fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
                    if (n < 0) break;
                    std::string_view d(buf, static_cast<size_t>(n));
                    if (fds[i].fd == relay_) {
                        if (!session_) {
                            OnRelayFrame(d, now);
                            continue;
                        }
                        messages_.clear();
                        out_.clear();
                        session_->Receive(d, messages_, out_);
                        // These must go out before the lines below, which can reach SendFrame, and
                        // that clears and refills out_.
                        for (const auto& o : out_) ::send(relay_, o.data(), o.size(), 0);
                        // The first bind leaves as soon as the handshake completes instead of
                        // waiting for the timer; setting lastBind puts the timer's first repeat
                        // 300 ms later.
                        if (session_->connected() && !handshakeDone_) {
                            handshakeDone_ = true;
                            SendBind();
                            lastBind = now;
                        }
                        for (const auto& m : messages_) OnRelayFrame(m, now);
                    } else if (fds[i].fd == local_) {
                        // The client's ENet chooses its own port, so the return address is taken
                        // from what it sends.
                        enet_ = from;
                        enetKnown_ = true;
                        ToRelay(data_.hostConnectionId, d);
                    } else {
                        // Links are erased only after this loop, so the entry for a polled
                        // descriptor still exists.
                        links_[owners[i]].seenMs = now;
                        ToRelay(owners[i], d);
                    }
                }
            }
            if (last) break;
            if (session_ && session_->failed()) Fail("the DTLS association with the relay failed");
            // Handshake datagrams can be lost, so until the session is connected it is ticked
            // every 100 ms and whatever it produces is sent.
            if (session_ && !session_->connected() && now - lastTick >= 100) {
                lastTick = now;
                out_.clear();
                session_->Tick(out_);
                for (const auto& o : out_) ::send(relay_, o.data(), o.size(), 0);
            }
            bool canBind = !session_ || session_->connected();
            if (canBind && !bound_ && now - lastBind >= 300) {
                lastBind = now;
                SendBind();
            }
            // The 10 seconds count from the thread's start and include the DTLS handshake, so a
            // handshake that hangs ends here too.
            if (!bound_ && now - started > 10'000) Fail("the relay did not answer");
            if (bound_ && now - lastPing >= 1000) {
                lastPing = now;
                SendFrame(rp::EncodeSimple(rp::FrameType::Ping));
            }
            // Local sockets of clients that went quiet long ago are closed (ENet has dropped them by then).
            for (auto it = links_.begin(); it != links_.end();) {
                // Traffic from ENet counts as well as traffic from the relay. A client that
                // returns after this gets a new socket and port, and so looks like a new peer to
                // ENet.
                if (now - it->second.seenMs > 60'000) {
                    ::close(it->second.fd);
                    it = links_.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }

    // Must stay declared before dtls_: members are initialised in declaration order, and dtls_ is
    // computed from data_ after the constructor argument was moved into it.
    RelayServerData data_;
    bool dtls_;
    size_t maxLinks_;
    int relay_ = -1, local_ = -1;
    uint16_t enetPort_ = 0;
    std::atomic<bool> running_{false};
    std::atomic<bool> bound_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::string failure_;
    std::unique_ptr<::services::DtlsSession> session_;
    bool handshakeDone_ = false;
    uint64_t bindNonce_ = 1;
    std::map<uint32_t, Link> links_;
    sockaddr_in enet_{};
    bool enetKnown_ = false;
    std::deque<std::string> pending_;
    std::vector<std::string> out_, messages_;
};

RelayTransport::RelayTransport() : inner_(std::make_unique<UdpTransport>()) {}

RelayTransport::~RelayTransport() { Shutdown(); }

void RelayTransport::SetRelayServerData(RelayServerData data) { data_ = std::move(data); }

TransportStatus RelayTransport::CheckData() const {
    // Both start methods run this first, so a second start leaves the running transport untouched.
    if (started_) return TransportStatus::Fail("already started");
    if (data_.host.empty() || data_.port == 0 || data_.allocationId.size() != rp::kAllocationIdSize ||
        data_.connectionId == 0 || data_.key.size() != 32)
        return TransportStatus::Fail("relay server data is missing or incomplete");
    if (data_.connectionType != "dtls" && data_.connectionType != "udp")
        return TransportStatus::Fail("unknown relay connection type \"" + data_.connectionType + "\" (dtls or udp)");
    return TransportStatus::Ok();
}

TransportStatus RelayTransport::StartHost() {
    if (auto s = CheckData(); !s.ok()) return s;
    failure_.clear();
    reportedFailure_ = false;
    if (!data_.isHost) return TransportStatus::Fail("these relay server data are a client's; host with an allocation");
    inner_ = std::make_unique<UdpTransport>();
    inner_->SetConnectionData("127.0.0.1", 0);
    inner_->timeoutMs = timeoutMs;
    inner_->maxConnections = maxConnections;
    // Every client comes from the forwarder's address, each relay connection from its own local port:
    // the per-address bound on handshakes is then one per relay connection.
    inner_->remoteWithPort = true;
    // ENet starts before the forwarder here, because the forwarder needs the port ENet was
    // actually given. The client does it the other way round.
    if (auto s = inner_->StartHost(); !s.ok()) return s;
    forwarder_ = std::make_unique<Forwarder>(data_, maxConnections);
    uint16_t unused = 0;
    if (std::string e = forwarder_->Start(inner_->boundPort(), unused); !e.empty()) {
        // started_ is still false, so Shutdown would return early; what was already started is
        // undone here.
        inner_->Shutdown();
        forwarder_.reset();
        return TransportStatus::Fail(e);
    }
    started_ = true;
    return TransportStatus::Ok();
}

TransportStatus RelayTransport::StartClient() {
    if (auto s = CheckData(); !s.ok()) return s;
    failure_.clear();
    reportedFailure_ = false;
    if (data_.isHost) return TransportStatus::Fail("these relay server data are the host's; join the allocation");
    // The forwarder comes first because ENet's target is the local port it opens.
    forwarder_ = std::make_unique<Forwarder>(data_, 1);
    uint16_t localPort = 0;
    if (std::string e = forwarder_->Start(0, localPort); !e.empty()) {
        forwarder_.reset();
        return TransportStatus::Fail(e);
    }
    inner_ = std::make_unique<UdpTransport>();
    inner_->SetConnectionData("127.0.0.1", localPort);
    inner_->timeoutMs = timeoutMs;
    // ENet connects once the relay has bound this peer (see Poll): its connection attempts back off, so attempts
    // made while the DTLS handshake and the bind were still under way would only push its next try seconds past
    // the moment the path opened.
    clientConnecting_ = false;
    started_ = true;
    return TransportStatus::Ok();
}

bool RelayTransport::ConnectOnceBound() {
    // Returns true whenever there is nothing to do, including while the bind is still pending, so
    // that Poll goes on to ask ENet. ENet is started once; clientConnecting_ is set before the
    // attempt, so a failed one is not repeated.
    if (data_.isHost || clientConnecting_ || !forwarder_ || !forwarder_->bound()) return true;
    clientConnecting_ = true;
    if (auto s = inner_->StartClient(); !s.ok()) {
        failure_ = "cannot connect through the relay: " + s.error;
        // Marks the failure as told, so a later one from the forwarder does not produce a second
        // Disconnected event.
        reportedFailure_ = true;
        pending_.push_back({TransportEvent::Type::Disconnected, 1, Channel::Reliable, {}, failure_, {}});
        return false;
    }
    return true;
}

bool RelayTransport::Send(ConnectionId connection, Channel channel, std::span<const uint8_t> data) {
    return started_ && inner_->Send(connection, channel, data);
}

void RelayTransport::Disconnect(ConnectionId connection) {
    if (started_) inner_->Disconnect(connection);
}

bool RelayTransport::Poll(TransportEvent& event) {
    if (!started_) return false;
    if (ConnectOnceBound() && inner_->Poll(event)) {
        // open_ mirrors ENet's live connections, so that each can be ended if the relay path
        // fails.
        if (event.type == TransportEvent::Type::Connected) open_.push_back(event.connection);
        if (event.type == TransportEvent::Type::Disconnected)
            open_.erase(std::remove(open_.begin(), open_.end(), event.connection), open_.end());
        return true;
    }
    // A refused bind or a lost relay ends the connections at once, with the relay's reason.
    if (!reportedFailure_ && forwarder_ && !forwarder_->failure().empty()) {
        reportedFailure_ = true;
        std::string why = forwarder_->failure();
        failure_ = why;
        // Copied before open_ is cleared. A host with three clients queues three Disconnected
        // events, handed out one per Poll; a client whose bind timed out has none open and still
        // gets one, for connection 1.
        std::vector<ConnectionId> ended = open_;
        if (ended.empty() && !data_.isHost) ended.push_back(1);  // the client's pending connection
        // started_ stays true, since Poll returns nothing without it and the queued events still
        // have to be delivered.
        inner_->Shutdown();
        open_.clear();
        for (ConnectionId c : ended) pending_.push_back({TransportEvent::Type::Disconnected, c, Channel::Reliable, {}, why, {}});
    }
    if (!pending_.empty()) {
        event = std::move(pending_.front());
        pending_.pop_front();
        return true;
    }
    return false;
}

void RelayTransport::Flush() {
    if (started_) inner_->Flush();
}

void RelayTransport::Shutdown() {
    if (!started_) return;
    // Forwarder::Stop makes one more pass over the sockets, which picks up what ENet sent while
    // closing. In the opposite order those datagrams would have no one to carry them.
    inner_->Shutdown();
    if (forwarder_) forwarder_->Stop();
    forwarder_.reset();
    started_ = false;
    open_.clear();
}

bool RelayTransport::bound() const { return forwarder_ && forwarder_->bound(); }

std::string RelayTransport::failure() const {
    // The stored text outlives the forwarder, so a reason that Poll reported can still be read
    // after Shutdown, until the next start clears it.
    if (!failure_.empty()) return failure_;
    return forwarder_ ? forwarder_->failure() : std::string();
}

}  // namespace engine
