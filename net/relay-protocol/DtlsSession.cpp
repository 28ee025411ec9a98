/*
 * Runs DTLS over two memory BIOs, so OpenSSL touches no socket: received datagrams are written to
 * in_, and what the session produces is taken from out_ and handed to the caller. Advance is the
 * common path that completes the handshake and then reads messages; Start, Receive and a
 * successful Listen go through it. The OpenSSL callbacks find their session through ex data on the
 * SSL, and the key lookup and cookie secret through ex data on the context. Once failed_ is set
 * nothing clears it, and the session can only be destroyed.
 */
#include "net/relay-protocol/DtlsSession.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace services {

namespace {
constexpr char kCiphers[] = "PSK-AES128-GCM-SHA256:PSK-CHACHA20-POLY1305";
constexpr long kMtu = 1452;

int SessionIndex() {
    // The slot is reserved once, at the first call, and then shared by every session in the
    // process.
    static int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}
int LookupIndex() {
    static int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}
int CookieSecretIndex() {
    static int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// A handshake flight that gets no answer goes again after 400 ms, then after twice as long each time, at most 1.6 s
// apart. OpenSSL's own schedule (1, 2, 4, 8 s ...) made two lost flights in a row on a lossy phone link cost 3 s
// and three cost 7 s, past the game's 10 s to connect; the flights are a few hundred bytes, so trying sooner costs
// nothing worth saving.
constexpr unsigned int kFirstRetryUs = 400'000, kLongestRetryUs = 1'600'000;

// OpenSSL passes 0 for the first wait, then the previous one, which gives 400, 800, 1600, 1600 ms
// and so on.
unsigned int RetryTimer(SSL*, unsigned int timerUs) {
    return timerUs == 0 ? kFirstRetryUs : std::min(2 * timerUs, kLongestRetryUs);
}

constexpr unsigned int kCookieSize = 16;
constexpr int64_t kCookieWindowSeconds = 30;

// HMAC-SHA256(secret, window || address), cut to kCookieSize bytes.
bool Cookie(SSL* ssl, const std::string& address, int64_t window, unsigned char* out) {
    auto* secret = static_cast<crypto::Bytes*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), CookieSecretIndex()));
    // Without an address there is nothing to bind the cookie to, so none is made or accepted.
    if (!secret || address.empty()) return false;
    // The window goes in as raw host-order bytes, which is enough because the same process makes
    // and checks the cookie.
    std::string text(reinterpret_cast<const char*>(&window), sizeof window);
    text += address;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLen = 0;
    if (!HMAC(EVP_sha256(), secret->data(), static_cast<int>(secret->size()),
              reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &macLen) ||
        macLen < kCookieSize)
        return false;
    std::memcpy(out, mac, kCookieSize);
    return true;
}

int64_t CookieWindow() {
    // Whole windows on the steady clock, so wall-clock changes do not matter: second 59 is window
    // 1 and second 60 is window 2.
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count() /
           kCookieWindowSeconds;
}
}  // namespace

int DtlsMakeCookie(SSL* ssl, unsigned char* cookie, unsigned int* length) {
    auto* self = static_cast<DtlsSession*>(SSL_get_ex_data(ssl, SessionIndex()));
    if (!self || !Cookie(ssl, self->address_, CookieWindow(), cookie)) return 0;
    *length = kCookieSize;
    return 1;
}

int DtlsCheckCookie(SSL* ssl, const unsigned char* cookie, unsigned int length) {
    auto* self = static_cast<DtlsSession*>(SSL_get_ex_data(ssl, SessionIndex()));
    if (!self || length != kCookieSize) return 0;
    // A cookie therefore lasts between 30 and 60 seconds: one made at second 59 is accepted until
    // second 90.
    const int64_t now = CookieWindow();
    unsigned char expected[kCookieSize];
    // The current window or the one before: a cookie made just before a window turned still works.
    for (int64_t window : {now, now - 1})
        if (Cookie(ssl, self->address_, window, expected) && CRYPTO_memcmp(expected, cookie, kCookieSize) == 0) return 1;
    return 0;
}

unsigned int DtlsClientPsk(SSL* ssl, const char*, char* identity, unsigned int maxIdentity, unsigned char* psk,
                           unsigned int maxPsk) {
    auto* self = static_cast<DtlsSession*>(SSL_get_ex_data(ssl, SessionIndex()));
    // The extra byte is the terminator OpenSSL expects after the identity. Returning 0 means no
    // key, which ends the handshake.
    if (!self || self->identity_.size() + 1 > maxIdentity || self->key_.size() > maxPsk) return 0;
    std::memcpy(identity, self->identity_.c_str(), self->identity_.size() + 1);
    std::memcpy(psk, self->key_.data(), self->key_.size());
    return static_cast<unsigned int>(self->key_.size());
}

unsigned int DtlsServerPsk(SSL* ssl, const char* identity, unsigned char* psk, unsigned int maxPsk) {
    auto* self = static_cast<DtlsSession*>(SSL_get_ex_data(ssl, SessionIndex()));
    auto* lookup = static_cast<PskLookup*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), LookupIndex()));
    if (!self || !lookup || !identity) return 0;
    auto key = (*lookup)(identity);
    if (!key || key->size() > maxPsk) return 0;
    // Recorded before the peer has proved it holds the key, so identity() tells who the peer is
    // only once connected() is true.
    self->identity_ = identity;
    std::memcpy(psk, key->data(), key->size());
    return static_cast<unsigned int>(key->size());
}

static std::shared_ptr<SSL_CTX> MakeContext(bool server) {
    SSL_CTX* ctx = SSL_CTX_new(server ? DTLS_server_method() : DTLS_client_method());
    if (!ctx) return nullptr;
    SSL_CTX_set_min_proto_version(ctx, DTLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(ctx, DTLS1_2_VERSION);
    SSL_CTX_set_cipher_list(ctx, kCiphers);
    // Lets OpenSSL free a connection's buffers while they are idle, which counts when a server
    // holds many sessions.
    SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS);
    SSL_CTX_set_read_ahead(ctx, 1);
    return std::shared_ptr<SSL_CTX>(ctx, [](SSL_CTX* c) {
        // The ex data slots have no free callbacks, so these objects are deleted here, before the
        // context goes. Each session shares ownership of the context, so both outlive any callback
        // that uses them. On a client context the pointers are null and delete does nothing.
        delete static_cast<PskLookup*>(SSL_CTX_get_ex_data(c, LookupIndex()));
        delete static_cast<crypto::Bytes*>(SSL_CTX_get_ex_data(c, CookieSecretIndex()));
        SSL_CTX_free(c);
    });
}

std::shared_ptr<SSL_CTX> DtlsSession::ServerContext(PskLookup lookup) {
    auto ctx = MakeContext(true);
    if (!ctx) return nullptr;
    SSL_CTX_set_ex_data(ctx.get(), LookupIndex(), new PskLookup(std::move(lookup)));
    SSL_CTX_set_psk_server_callback(ctx.get(), DtlsServerPsk);
    // A fresh secret for each context, so cookies made under one context fail under another.
    SSL_CTX_set_ex_data(ctx.get(), CookieSecretIndex(), new crypto::Bytes(crypto::RandomBytes(32)));
    SSL_CTX_set_cookie_generate_cb(ctx.get(), DtlsMakeCookie);
    SSL_CTX_set_cookie_verify_cb(ctx.get(), DtlsCheckCookie);
    return ctx;
}

std::shared_ptr<SSL_CTX> DtlsSession::ClientContext() {
    auto ctx = MakeContext(false);
    if (ctx) SSL_CTX_set_psk_client_callback(ctx.get(), DtlsClientPsk);
    return ctx;
}

DtlsSession::DtlsSession(std::shared_ptr<SSL_CTX> ctx, bool server) : ctx_(std::move(ctx)), server_(server) {
    ssl_ = SSL_new(ctx_.get());
    in_ = BIO_new(BIO_s_mem());
    out_ = BIO_new(BIO_s_mem());
    if (!ssl_ || !in_ || !out_) {
        // With failed_ set, the other methods return before they touch the missing SSL or BIOs.
        failed_ = true;
        return;
    }
    // An empty input buffer means "no datagram yet", not end of stream.
    BIO_set_mem_eof_return(in_, -1);
    BIO_set_mem_eof_return(out_, -1);
    // Passes ownership of both BIOs to the SSL; in_ and out_ remain as plain pointers for feeding
    // and draining.
    SSL_set_bio(ssl_, in_, out_);
    // The callbacks get this address back, so the object must not move; the factories keep it on
    // the heap in a unique_ptr.
    SSL_set_ex_data(ssl_, SessionIndex(), this);
    // A memory BIO knows no path MTU, so the query is turned off and the size is set by hand.
    SSL_set_options(ssl_, SSL_OP_NO_QUERY_MTU);
    SSL_set_mtu(ssl_, kMtu);
    DTLS_set_link_mtu(ssl_, kMtu);
    DTLS_set_timer_cb(ssl_, RetryTimer);
    if (server_) SSL_set_accept_state(ssl_);
    else SSL_set_connect_state(ssl_);
}

DtlsSession::~DtlsSession() {
    if (ssl_) SSL_free(ssl_);  // frees both BIOs
    else {
        if (in_) BIO_free(in_);
        if (out_) BIO_free(out_);
    }
}

std::unique_ptr<DtlsSession> DtlsSession::Accept(std::shared_ptr<SSL_CTX> ctx) {
    return std::unique_ptr<DtlsSession>(new DtlsSession(std::move(ctx), true));
}

std::unique_ptr<DtlsSession> DtlsSession::Listener(std::shared_ptr<SSL_CTX> ctx) {
    auto s = std::unique_ptr<DtlsSession>(new DtlsSession(std::move(ctx), true));
    if (s->ssl_) SSL_set_options(s->ssl_, SSL_OP_COOKIE_EXCHANGE);
    return s;
}

bool DtlsSession::Listen(std::string_view datagram, const std::string& address, std::vector<std::string>& out) {
    if (failed_ || connected_) return false;
    // Must be set before DTLSv1_listen, whose cookie callbacks read it.
    address_ = address;
    BIO_write(in_, datagram.data(), static_cast<int>(datagram.size()));
    // DTLSv1_listen needs somewhere to store a peer address, but the result is not used: the real
    // address comes from the caller.
    BIO_ADDR* peer = BIO_ADDR_new();
    const int r = peer ? DTLSv1_listen(ssl_, peer) : -1;
    BIO_ADDR_free(peer);
    // OpenSSL's error queue belongs to the thread, not the session. Entries left here could make
    // SSL_get_error report a failure for another session later.
    ERR_clear_error();
    if (r <= 0) {
        // A HelloVerifyRequest (or nothing, for a datagram that is no ClientHello); nothing is kept.
        Drain(out);
        (void)BIO_reset(in_);
        return false;
    }
    // The handshake is only starting, so no application messages are expected from this step.
    std::vector<std::string> none;
    Advance(none, out);  // the ClientHello DTLSv1_listen kept
    (void)BIO_reset(in_);
    return true;
}

std::unique_ptr<DtlsSession> DtlsSession::Connect(std::shared_ptr<SSL_CTX> ctx, std::string identity, crypto::Bytes key) {
    auto s = std::unique_ptr<DtlsSession>(new DtlsSession(std::move(ctx), false));
    s->identity_ = std::move(identity);
    s->key_ = std::move(key);
    return s;
}

void DtlsSession::Drain(std::vector<std::string>& out) {
    // The memory BIO keeps no datagram boundaries, so all pending bytes leave as one datagram,
    // which DTLS allows to hold several records. Draining after each operation keeps separate
    // messages in separate datagrams.
    size_t pending = BIO_ctrl_pending(out_);
    if (pending == 0) return;
    std::string datagram(pending, '\0');
    int n = BIO_read(out_, datagram.data(), static_cast<int>(pending));
    if (n > 0) {
        datagram.resize(static_cast<size_t>(n));
        out.push_back(std::move(datagram));
    }
}

void DtlsSession::Advance(std::vector<std::string>& messages, std::vector<std::string>& out) {
    if (failed_) return;
    if (!connected_) {
        int r = SSL_do_handshake(ssl_);
        if (r == 1) {
            connected_ = true;
        } else {
            int e = SSL_get_error(ssl_, r);
            // WANT_READ is the normal result while the peer's next flight is awaited; anything but
            // the two WANT codes is final.
            if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) failed_ = true;
        }
        // Drained even on failure, so that an alert still reaches the peer.
        Drain(out);
        ERR_clear_error();
        if (!connected_) return;
    }
    // Larger than kMtu, so a message that came in one datagram of that size is read whole. Reading
    // goes on right after the handshake completes, since the same datagram may already carry data.
    char buf[2048];
    for (;;) {
        int n = SSL_read(ssl_, buf, sizeof buf);
        if (n > 0) {
            messages.emplace_back(buf, static_cast<size_t>(n));
            continue;
        }
        int e = SSL_get_error(ssl_, n);
        // ZERO_RETURN is the peer's orderly close and also ends the session here. WANT_READ just
        // means the input is used up.
        if (e == SSL_ERROR_ZERO_RETURN || e == SSL_ERROR_SSL) failed_ = true;
        break;
    }
    ERR_clear_error();
    Drain(out);
}

void DtlsSession::Start(std::vector<std::string>& out) {
    std::vector<std::string> none;
    Advance(none, out);
}

void DtlsSession::Receive(std::string_view datagram, std::vector<std::string>& messages, std::vector<std::string>& out) {
    if (failed_) return;
    BIO_write(in_, datagram.data(), static_cast<int>(datagram.size()));
    Advance(messages, out);
    // Whatever the record layer did not take belongs to this datagram only.
    (void)BIO_reset(in_);
}

bool DtlsSession::Send(std::string_view message, std::vector<std::string>& out) {
    if (!connected_ || failed_) return false;
    // DTLS does not split application data across records, so the caller must keep a message
    // within the datagram size. A refused write returns false without marking the session failed.
    int n = SSL_write(ssl_, message.data(), static_cast<int>(message.size()));
    ERR_clear_error();
    if (n <= 0) return false;
    Drain(out);
    return true;
}

void DtlsSession::Tick(std::vector<std::string>& out) {
    if (connected_ || failed_) return;
    // Does nothing until the retry timer has expired, so frequent calls are harmless; then it
    // resends the last flight, which Drain picks up. A negative result includes giving up after
    // too many retries.
    if (DTLSv1_handle_timeout(ssl_) < 0) failed_ = true;
    ERR_clear_error();
    Drain(out);
}

}  // namespace services
