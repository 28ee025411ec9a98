#pragma once
// A lossy, delaying UDP link on loopback between relay peers and the relay: peers send to port(), and each peer
// address gets its own socket towards the relay, so the relay sees every peer as its own address, as across a real
// network. Each datagram either way is dropped with the chance `loss` and otherwise delivered after `delayMs` plus
// up to `jitterMs` (so datagrams overtake each other, as over a jittery link). `dropFirstUp` and `dropFirstDown` lose
// the first datagrams each way whatever the chance (a burst of losses at the worst moment, the same every run).
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace servicestest {

class LossyLink {
public:
    struct Settings {
        double loss = 0;       ///< chance a datagram is dropped, each way
        int delayMs = 0;       ///< one-way delay
        int jitterMs = 0;      ///< extra delay, uniform in [0, jitterMs]
        uint64_t seed = 1;
        int dropFirstUp = 0;    ///< the first datagrams towards the far side that are lost
        int dropFirstDown = 0;  ///< and back towards the peers
    };

    LossyLink(int relayPort, Settings settings) : settings_(settings), rng_(settings.seed) {
        listen_ = Open(0);
        relay_.sin_family = AF_INET;
        relay_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        relay_.sin_port = htons(static_cast<uint16_t>(relayPort));
        running_ = true;
        thread_ = std::thread([this] { Run(); });
    }
    ~LossyLink() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
        for (auto& [key, fd] : upstream_) ::close(fd);
        ::close(listen_);
    }
    LossyLink(const LossyLink&) = delete;
    LossyLink& operator=(const LossyLink&) = delete;

    /// Where peers send their relay datagrams (127.0.0.1)
    int port() const { return port_; }
    /// Datagrams dropped and delivered so far, both ways
    uint64_t dropped() const { return dropped_; }
    uint64_t delivered() const { return delivered_; }

private:
    struct Due {
        std::chrono::steady_clock::time_point at;
        int fd;
        bool toRelay;
        sockaddr_in to;
        std::string data;
    };

    int Open(uint16_t portWanted) {
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(portWanted);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        if (portWanted == 0 && port_ == 0) port_ = ntohs(a.sin_port);
        return fd;
    }

    void Queue(int fd, bool toRelay, const sockaddr_in& to, const char* data, size_t size) {
        int& burst = toRelay ? settings_.dropFirstUp : settings_.dropFirstDown;
        if (burst > 0) {
            --burst;
            ++dropped_;
            return;
        }
        if (std::uniform_real_distribution<double>(0, 1)(rng_) < settings_.loss) {
            ++dropped_;
            return;
        }
        const int extra = settings_.jitterMs > 0 ? std::uniform_int_distribution<int>(0, settings_.jitterMs)(rng_) : 0;
        due_.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.delayMs + extra), fd,
                        toRelay, to, std::string(data, size)});
    }

    void Run() {
        char buf[2048];
        std::vector<pollfd> fds;
        std::vector<uint64_t> keys;
        while (running_) {
            fds.assign(1, {listen_, POLLIN, 0});
            keys.assign(1, 0);
            for (const auto& [key, fd] : upstream_) {
                fds.push_back({fd, POLLIN, 0});
                keys.push_back(key);
            }
            ::poll(fds.data(), fds.size(), 1);
            for (size_t i = 0; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                for (;;) {
                    sockaddr_in from{};
                    socklen_t len = sizeof from;
                    ssize_t n = ::recvfrom(fds[i].fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
                    if (n < 0) break;
                    if (i == 0) {  // a peer towards the relay, through that peer's own socket
                        const uint64_t key = uint64_t(from.sin_addr.s_addr) << 16 | from.sin_port;
                        auto it = upstream_.find(key);
                        if (it == upstream_.end()) {
                            it = upstream_.emplace(key, Open(0)).first;
                            peers_[key] = from;
                        }
                        Queue(it->second, true, relay_, buf, static_cast<size_t>(n));
                    } else {  // the relay towards that peer
                        Queue(listen_, false, peers_[keys[i]], buf, static_cast<size_t>(n));
                    }
                }
            }
            const auto now = std::chrono::steady_clock::now();
            for (auto it = due_.begin(); it != due_.end();) {
                if (it->at > now) {
                    ++it;
                    continue;
                }
                ::sendto(it->fd, it->data.data(), it->data.size(), 0, reinterpret_cast<const sockaddr*>(&it->to),
                         sizeof it->to);
                ++delivered_;
                it = due_.erase(it);
            }
        }
    }

    Settings settings_;
    std::mt19937_64 rng_;
    int listen_ = -1, port_ = 0;
    sockaddr_in relay_{};
    std::map<uint64_t, int> upstream_;        // peer address → its socket towards the relay
    std::map<uint64_t, sockaddr_in> peers_;   // peer address key → the address
    std::vector<Due> due_;
    std::atomic<bool> running_{false};
    std::atomic<uint64_t> dropped_{0}, delivered_{0};
    std::thread thread_;
};

}  // namespace servicestest
