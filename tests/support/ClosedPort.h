#pragma once
// A loopback port nothing listens on: the OS hands it out and it is closed again at once. Tests that must not
// reach any services (nor the game's own services port) point their services client at it.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace support {

inline int ClosedLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

/// "http://127.0.0.1:<closed port>".
inline std::string ClosedLoopbackUrl() { return "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()); }

}  // namespace support
