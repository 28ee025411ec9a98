#pragma once
// A relay connection as a test drives it: one UDP socket towards the relay, plain or through DTLS.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/relay-protocol/DtlsSession.h"
#include "net/relay-protocol/RelayProtocol.h"
#include "tests/support/RealTime.h"

namespace servicestest {

namespace rp = services::relay;

class RelayPeer {
public:
    /// grant: the JSON answer of create allocation or join
    RelayPeer(int relayPort, const nlohmann::json& grant, bool dtls) : dtls_(dtls) {
        allocationId = grant["allocationId"];
        connectionId = grant["connectionId"];
        hostConnectionId = grant["hostConnectionId"];
        auto key = services::crypto::Base64UrlDecode(grant["key"].get<std::string>());
        connectionKey.assign(key->begin(), key->end());
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Connecting the UDP socket fixes its destination, so send and recv need no address and
        // the kernel delivers only datagrams that come from the relay's port.
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(relayPort));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    ~RelayPeer() { ::close(fd_); }

    /// DTLS only: completes the handshake within `seconds` (stretched as support::RealTime says); false when the
    /// relay refused it or did not answer
    bool Handshake(int seconds = 3) {
        session_ = services::DtlsSession::Connect(services::DtlsSession::ClientContext(),
                                                  rp::PskIdentity(allocationId, connectionId), connectionKey);
        std::vector<std::string> out;
        session_->Start(out);
        hellos = out;
        SendRaw(out);
        auto until = support::RealDeadline(std::chrono::seconds(seconds));
        while (!session_->connected() && !session_->failed() && std::chrono::steady_clock::now() < until) {
            auto d = ReceiveRaw(100);
            out.clear();
            std::vector<std::string> messages;
            if (d) session_->Receive(*d, messages, out);
            else session_->Tick(out);
            for (const auto& datagram : out)
                if (!datagram.empty() && datagram[0] == 22 && datagram.size() > 13 && datagram[13] == 1)
                    hellos.push_back(datagram);
            SendRaw(out);
        }
        return session_->connected();
    }

    /// The relay's answer to a bind within a second (stretched): BindOk → 0, BindRefused → the refusal code,
    /// nothing → -1
    int Bind(std::optional<services::crypto::Bytes> key = std::nullopt, uint64_t timestampMs = 0) {
        rp::BindFrame bind{allocationId, connectionId, timestampMs ? timestampMs : NowMs(), 7};
        lastBind = rp::EncodeBind(bind, key ? *key : connectionKey);
        SendFrame(lastBind);
        auto answer = ReceiveFrame(Stretched(1000));
        if (!answer) return -1;
        if (rp::PeekType(*answer) == rp::FrameType::BindOk) return 0;
        if (rp::PeekType(*answer) == rp::FrameType::BindRefused && answer->size() == 4) return (*answer)[3];
        return -2;
    }

    void SendTo(uint32_t connection, const std::string& payload) {
        SendFrame(rp::EncodeAddressed(rp::FrameType::Send, connection, payload));
    }
    /// The sealed datagram (DTLS) or plain frame that SendTo would put on the wire, without sending it
    std::string Seal(uint32_t connection, const std::string& payload) {
        std::string frame = rp::EncodeAddressed(rp::FrameType::Send, connection, payload);
        if (!session_) return frame;
        std::vector<std::string> out;
        session_->Send(frame, out);
        // An empty string means the session produced no datagram, so callers check for it before
        // indexing into the result.
        return out.empty() ? std::string() : out[0];
    }
    void SendRaw(const std::string& datagram) { ::send(fd_, datagram.data(), datagram.size(), 0); }

    /// The next delivered payload and its source connection, within timeoutMs (stretched as support::RealTime says)
    std::optional<std::pair<uint32_t, std::string>> Receive(int timeoutMs = 1500) {
        timeoutMs = Stretched(timeoutMs);
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < until) {
            auto f = ReceiveFrame(timeoutMs);
            if (!f) return std::nullopt;
            uint32_t from = 0;
            std::string_view payload;
            if (rp::PeekType(*f) == rp::FrameType::Deliver && rp::DecodeAddressed(*f, from, payload))
                return std::make_pair(from, std::string(payload));
        }
        return std::nullopt;
    }
    void Ping() { SendFrame(rp::EncodeSimple(rp::FrameType::Ping)); }

    std::string allocationId;
    uint32_t connectionId = 0, hostConnectionId = 0;
    services::crypto::Bytes connectionKey;
    std::string lastBind;
    std::vector<std::string> hellos;  ///< the ClientHellos this peer's handshake sent (the second carries a cookie)

    // Wall clock milliseconds since the epoch, for the bind timestamp. The waiting loops use the
    // steady clock instead, which clock adjustments cannot move.
    static uint64_t NowMs() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

private:
    static int Stretched(int ms) { return static_cast<int>(ms * support::RealTimeScale()); }
    void SendRaw(const std::vector<std::string>& datagrams) {
        for (const auto& d : datagrams) SendRaw(d);
    }
    void SendFrame(const std::string& frame) {
        if (!session_) return SendRaw(frame);
        std::vector<std::string> out;
        session_->Send(frame, out);
        SendRaw(out);
    }
    std::optional<std::string> ReceiveRaw(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
        char buf[2048];
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n < 0) return std::nullopt;
        return std::string(buf, static_cast<size_t>(n));
    }
    std::optional<std::string> ReceiveFrame(int timeoutMs) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < until) {
            auto d = ReceiveRaw(timeoutMs);
            if (!d) return std::nullopt;
            if (!session_) return d;
            std::vector<std::string> messages, out;
            session_->Receive(*d, messages, out);
            SendRaw(out);
            if (!messages.empty()) return messages[0];
        }
        return std::nullopt;
    }

    bool dtls_;
    int fd_ = -1;
    // Null until Handshake runs; whether it is set, not the constructor argument, decides if
    // frames are sealed.
    std::unique_ptr<services::DtlsSession> session_;
};

}  // namespace servicestest
