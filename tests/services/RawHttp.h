#pragma once
// Raw TCP towards the services, for requests no well-behaved HTTP client would send.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace servicestest {

/// A TCP connection to 127.0.0.1:port, optionally from another loopback source address (127.0.0.2, …)
inline int Connect(int port, const char* from = nullptr) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (from) {
        sockaddr_in src{};
        src.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &src.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

/// True when the server closed the connection (or reset it) within `seconds`; false if it is still open
inline bool ClosedWithin(int fd, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
    char buf[4096];
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return true;
    }
    return false;
}

/// Sends `head`, then `bodyBytes` bytes of filler produced by `piece` (repeated), reading the answer as it comes so a
/// server that answers early and stops reading is seen answering. Returns the raw answer (empty when none came).
inline std::string Exchange(int port, const std::string& head, const std::string& piece = "", size_t repeats = 0,
                            double seconds = 5) {
    int fd = Connect(port);
    if (fd < 0) return {};
    std::string answer;
    size_t sentHead = 0, sentPieces = 0, inPiece = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
    bool sending = true;
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        if (p.revents & POLLIN) {
            char buf[8192];
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            answer.append(buf, static_cast<size_t>(n));
            sending = false;  // the server has decided
            continue;
        }
        if (!sending || !(p.revents & POLLOUT)) continue;
        ssize_t n;
        if (sentHead < head.size()) {
            n = ::send(fd, head.data() + sentHead, head.size() - sentHead, MSG_NOSIGNAL);
            if (n > 0) sentHead += static_cast<size_t>(n);
        } else if (sentPieces < repeats) {
            n = ::send(fd, piece.data() + inPiece, piece.size() - inPiece, MSG_NOSIGNAL);
            if (n > 0 && (inPiece += static_cast<size_t>(n)) == piece.size()) inPiece = 0, ++sentPieces;
        } else {
            sending = false;
            continue;
        }
        if (n < 0) sending = false;
    }
    ::close(fd);
    return answer;
}

/// The status code of a raw answer's first line; 0 when there is none
inline int StatusOf(const std::string& answer) {
    if (answer.size() < 12 || answer.compare(0, 5, "HTTP/") != 0) return 0;
    return std::atoi(answer.c_str() + 9);
}

}  // namespace servicestest
