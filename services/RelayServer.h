#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "services/ApiError.h"
#include "net/relay-protocol/DtlsSession.h"
#include "net/relay-protocol/RelayProtocol.h"
#include "services/ServiceLog.h"
#include "services/Storage.h"

namespace services {

struct RelayServerSettings {
    std::string host = "127.0.0.1";  ///< address the UDP socket binds
    int port = 7351;                 ///< 0 picks a free port
    int64_t idleTimeoutMs = 10'000;  ///< a connection that sends nothing for this long is dropped
    int64_t aloneTimeoutMs = 60'000; ///< the same for a host with no client bound
    int64_t handshakeTimeoutMs = 5'000;  ///< a peer that has not bound within this is forgotten
    size_t maxPeers = 20'000;        ///< addresses tracked at once (handshakes included)
    size_t maxPendingHandshakes = 1'000;  ///< DTLS associations not yet bound, at once (after the cookie exchange)
    size_t maxPendingPerAddress = 64;     ///< the share of one source address (roomy: a carrier NAT)
    int64_t issuedTtlMs = 60'000;    ///< a joiner's connection id not bound within this no longer binds
    int64_t warnEveryMs = 10'000;    ///< at most one warning line per source address this often
    std::string relayId;             ///< this relay's name in allocations; it serves only those that name it
};

// The UDP relay: one socket, one thread. A peer binds one connection of an allocation with a MAC under its
// connection key (inside DTLS in "dtls" mode, whose pre-shared key is the same connection key); afterwards the host
// may send to any bound client of its allocation and a client to its host, nothing else. When the host's connection
// ends the allocation is released, which is what makes its join code stop working.
class RelayServer {
public:
    RelayServer(Storage& storage, RelayServerSettings settings, ServiceLog& log, std::function<int64_t()> nowMs);
    ~RelayServer();

    /// Binds the socket and starts the thread
    Result<void> Start();
    void Stop();
    /// The bound port (after Start)
    int port() const { return port_; }

    struct Stats {
        uint64_t forwarded = 0;  ///< datagrams delivered
        uint64_t dropped = 0;    ///< datagrams refused (unbound, wrong allocation, bad frame, failed DTLS)
        uint64_t refusedBinds = 0;
    };
    Stats stats() const { return {forwarded_.load(), dropped_.load(), refusedBinds_.load()}; }
    /// Approximate live peers
    size_t peerCount() const { return peerCount_.load(); }

private:
    struct Peer {
        std::string address;  // raw socket address bytes
        std::unique_ptr<DtlsSession> dtls;
        std::string allocationId;
        uint32_t connectionId = 0;
        bool bound = false;
        bool isHost = false;
        bool pending = false;  // a DTLS association that has not bound yet
        int64_t seenMs = 0;
    };
    struct Allocation {
        crypto::Bytes key;
        uint32_t hostConnection = 0;
        int maxConnections = 0;
        std::vector<IssuedConnection> issued;
        std::unordered_map<uint32_t, std::string> bound;  // connection → peer address
        std::unordered_map<uint32_t, uint64_t> lastBind;  // connection → newest bind timestamp accepted
    };

    void Run();
    void OnDatagram(const std::string& address, std::string_view data);
    void OnFrame(Peer& peer, std::string_view frame);
    void OnBind(Peer& peer, std::string_view frame);
    void SendTo(Peer& peer, const std::string& frame);
    void SendRaw(const std::string& address, std::string_view data);
    Allocation* FindAllocation(const std::string& id, bool refresh);
    std::optional<crypto::Bytes> KeyFor(const std::string& allocationId, uint32_t connectionId);
    void Unbind(Peer& peer);
    void ReleaseAllocation(const std::string& id, const char* why);
    void Sweep(int64_t now);
    /// Logs a warning about a peer, at most once per source per warnEveryMs (a flood must not become a log flood)
    void WarnAbout(const std::string& address, const std::string& message);
    void MarkIssued(const std::string& allocationId, uint32_t connectionId, bool bound);
    void OnNewDtlsPeer(const std::string& address, std::string_view hello);
    void EndPending(Peer& peer);

    Storage& storage_;
    RelayServerSettings settings_;
    ServiceLog& log_;
    std::function<int64_t()> nowMs_;
    std::shared_ptr<SSL_CTX> dtls_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> running_{false};
    std::thread thread_;
    std::unordered_map<std::string, Peer> peers_;
    std::unordered_map<std::string, Allocation> allocations_;
    std::unordered_set<std::string> releaseLater_;  // released while the storage could not be reached
    std::atomic<uint64_t> forwarded_{0}, dropped_{0}, refusedBinds_{0};
    std::atomic<size_t> peerCount_{0};
    int64_t lastStoreCheckMs_ = 0;
    size_t pendingHandshakes_ = 0;
    std::unordered_map<std::string, size_t> pendingByHost_;  // source host → associations not yet bound
    std::unique_ptr<DtlsSession> listener_;                  // answers ClientHellos until one proves its address
    std::vector<std::string> outgoing_;
    std::vector<std::string> messages_;
    std::unordered_map<std::string, int64_t> lastWarnMs_;  // source host → last warning
    uint64_t warningsHeld_ = 0;                            // warnings not logged since the last one written
};

}  // namespace services
