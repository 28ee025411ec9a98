#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/relay-protocol/Crypto.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct bio_st BIO;

namespace services {

/// Finds the pre-shared key of a DTLS identity (nullopt refuses the handshake).
using PskLookup = std::function<std::optional<crypto::Bytes>(const std::string& identity)>;

// One DTLS 1.2 association with a pre-shared key (PSK-AES128-GCM-SHA256), driven by datagrams the caller moves:
// the relay keeps one per remote address on a single socket, a client keeps one towards the relay. Records that
// fail authentication and replayed records are dropped by the record layer without ending the association.
class DtlsSession {
public:
    /// A server-side context; lookup gives the key for the identity a client names. Its sessions answer a ClientHello
    /// without a valid cookie with a HelloVerifyRequest (see Listen)
    static std::shared_ptr<SSL_CTX> ServerContext(PskLookup lookup);
    /// A client-side context
    static std::shared_ptr<SSL_CTX> ClientContext();

    /// A server session on ctx (made by ServerContext) that takes a ClientHello without the cookie exchange
    static std::unique_ptr<DtlsSession> Accept(std::shared_ptr<SSL_CTX> ctx);
    /// A server session that waits for a ClientHello proving its sender's address (see Listen)
    static std::unique_ptr<DtlsSession> Listener(std::shared_ptr<SSL_CTX> ctx);
    /// A client session offering identity and key; Start() produces the first flight
    static std::unique_ptr<DtlsSession> Connect(std::shared_ptr<SSL_CTX> ctx, std::string identity, crypto::Bytes key);
    ~DtlsSession();

    /// Client only: begins the handshake; appends the datagrams to send to `out`
    void Start(std::vector<std::string>& out);
    /// Feeds one received datagram; appends decrypted messages to `messages` and datagrams to send to `out`
    void Receive(std::string_view datagram, std::vector<std::string>& messages, std::vector<std::string>& out);
    /// Seals one message into one datagram appended to `out`; false before the handshake finished or after failure
    bool Send(std::string_view message, std::vector<std::string>& out);
    /// Listener only: the stateless cookie exchange. Feeds one datagram from `address` (raw socket address bytes):
    /// a ClientHello without a valid cookie gets a HelloVerifyRequest appended to `out` and leaves nothing behind;
    /// one whose cookie proves the address returns true, and this session then carries on that handshake (its
    /// next flight is in `out`). The cookie is an HMAC of the address and the current half-minute under a secret
    /// of the context, so a captured ClientHello replayed from other ports earns no state.
    bool Listen(std::string_view datagram, const std::string& address, std::vector<std::string>& out);
    /// Handshake retransmission; call a few times a second while !connected()
    void Tick(std::vector<std::string>& out);

    bool connected() const { return connected_; }
    bool failed() const { return failed_; }
    /// The PSK identity the peer used (server side, once connected)
    const std::string& identity() const { return identity_; }

private:
    DtlsSession(std::shared_ptr<SSL_CTX> ctx, bool server);
    void Drain(std::vector<std::string>& out);
    void Advance(std::vector<std::string>& messages, std::vector<std::string>& out);

    std::shared_ptr<SSL_CTX> ctx_;
    SSL* ssl_ = nullptr;
    BIO* in_ = nullptr;
    BIO* out_ = nullptr;
    bool server_ = false;
    bool connected_ = false;
    bool failed_ = false;
    std::string identity_;
    crypto::Bytes key_;
    std::string address_;  // listener: the address of the datagram being listened to

    friend unsigned int DtlsClientPsk(SSL*, const char*, char*, unsigned int, unsigned char*, unsigned int);
    friend unsigned int DtlsServerPsk(SSL*, const char*, unsigned char*, unsigned int);
    friend int DtlsMakeCookie(SSL*, unsigned char*, unsigned int*);
    friend int DtlsCheckCookie(SSL*, const unsigned char*, unsigned int);
};

}  // namespace services
