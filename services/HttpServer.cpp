/*
 * Serves HTTP or HTTPS with several threads sharing one event loop. Accept admits connections
 * within the limits and gives each a Session, which runs as a chain of callbacks: read the header,
 * check it, read the body, call the handler, write the answer, then read again or drain and close.
 * With storage workers, requests that need the storage are handled there and their answers posted
 * back to the connection. Pending callbacks keep a session alive, and its destructor gives the
 * connection slot back. Start prepares everything before the first thread runs.
 */
#include "services/HttpServer.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "services/WorkerPool.h"

namespace services {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

namespace {

std::string_view View(beast::string_view s) { return {s.data(), s.size()}; }
bool SameText(std::string_view a, std::string_view b) {
    return beast::iequals(beast::string_view(a.data(), a.size()), beast::string_view(b.data(), b.size()));
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The path of a request target, without its query and with %XX sequences decoded.
std::string PathOf(std::string_view target) {
    target = target.substr(0, target.find('?'));
    std::string out;
    out.reserve(target.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < target.size(); ++i) {
        // Two valid hex digits must follow: "%41" gives 4 * 16 + 1 = 65, 'A', while "%zz" or a
        // cut-off "%4" is copied as it stands.
        if (target[i] == '%' && i + 2 < target.size() && hex(target[i + 1]) >= 0 && hex(target[i + 2]) >= 0) {
            out += static_cast<char>(hex(target[i + 1]) * 16 + hex(target[i + 2]));
            i += 2;
        } else {
            out += target[i];
        }
    }
    return out;
}

std::chrono::milliseconds Ms(double seconds) { return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000)); }

}  // namespace

// What all connections share. The settings and callbacks are only read once the threads run, while
// the connection counts change under the mutex.
struct HttpServer::Impl {
    HttpSettings settings;
    Handler handler;
    NeedsStorage needsStorage;
    std::unique_ptr<WorkerPool> workers;

    std::mutex mutex;
    std::map<net::ip::address, int> perAddress;
    int open = 0;

    std::unique_ptr<ssl::context> tls;
    // Declared after everything a connection touches when it ends: destroying the loop ends the connections.
    net::io_context loop;
    tcp::acceptor acceptor{loop};
    net::steady_timer retry{loop};
    std::vector<std::thread> threads;
    int port = 0;
    bool stopped = false;

    // The loop reads the member settings, since s has been moved from by then; settings must stay
    // declared before loop for this.
    Impl(HttpSettings s, Handler h, NeedsStorage n)
        : settings(std::move(s)), handler(std::move(h)), needsStorage(std::move(n)), loop(settings.threads) {}

    // Takes a slot if both the total and the address's own count allow it. A true answer must be
    // matched by one Release, which the session's destructor makes.
    bool Admit(const net::ip::address& address) {
        std::lock_guard lock(mutex);
        int& mine = perAddress[address];
        if (open >= settings.maxConnections || mine >= settings.maxConnectionsPerAddress) {
            // Looking the address up has created an entry at zero; it goes again, so refused
            // addresses do not pile up in the map.
            if (mine == 0) perAddress.erase(address);
            return false;
        }
        ++mine;
        ++open;
        return true;
    }
    void Release(const net::ip::address& address) {
        std::lock_guard lock(mutex);
        --open;
        if (auto it = perAddress.find(address); it != perAddress.end() && --it->second <= 0) perAddress.erase(it);
    }
    void Accept();
};

namespace {

// One connection: read a request under one absolute deadline, answer it, and again while the client keeps it alive.
template <class Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
public:
    static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

    template <class... Args>
    Session(HttpServer::Impl& server, net::ip::address remote, Args&&... streamArgs)
        : server_(server), remote_(remote), stream_(std::forward<Args>(streamArgs)...),
          buffer_(server.settings.maxHeaderBytes + 16 * 1024) {}
    // Runs when the last callback holding the session is gone, so the slot comes back however the
    // connection ended.
    ~Session() { server_.Release(remote_); }

    void Start() {
        // Decided at compile time, as a plain TCP stream has no handshake to call. The handshake
        // has a deadline of its own.
        if constexpr (kTls) {
            Lowest().expires_after(Ms(server_.settings.requestTimeoutSeconds));
            stream_.async_handshake(ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code ec) {
                if (ec) return self->Close();
                self->ReadHeader();
            });
        } else {
            ReadHeader();
        }
    }

private:
    beast::tcp_stream& Lowest() { return beast::get_lowest_layer(stream_); }

    void ReadHeader() {
        // A parser serves one message, so each request gets a new one. buffer_ is kept, because it
        // may already hold the start of the next request.
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(server_.settings.maxHeaderBytes));
        parser_->body_limit(server_.settings.maxBodyBytes);
        // One deadline for the whole request, headers and body: a trickle of bytes does not renew it.
        Lowest().expires_after(Ms(server_.settings.requestTimeoutSeconds));
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = this->shared_from_this()](beast::error_code ec, size_t) { self->OnHeader(ec); });
    }

    // Judges the headers before any more of the body is read, so a refused request costs little.
    // Refuse also ends the connection, since unread body bytes could otherwise be taken for the
    // next request.
    void OnHeader(beast::error_code ec) {
        if (ec) return Fail(ec);
        const auto& req = parser_->get();
        size_t fields = 0, lengths = 0;
        for (const auto& f : req) {
            ++fields;
            if (f.name() == http::field::content_length) ++lengths;
        }
        if (fields > server_.settings.maxHeaderCount)
            return Refuse({431, kReasonTooLarge, "too many request headers"});
        if (lengths > 1) return Refuse({400, kReasonValidation, "more than one Content-Length"});
        if (auto e = req.find(http::field::content_encoding); e != req.end() && !SameText(Trim(View(e->value())), "identity"))
            return Refuse({415, kReasonValidation, "compressed request bodies are not accepted"});
        if (auto t = req.find(http::field::transfer_encoding); t != req.end() && !SameText(Trim(View(t->value())), "chunked"))
            return Refuse({415, kReasonValidation, "only the chunked transfer encoding is accepted"});
        if (SameText(Trim(View(req[http::field::expect])), "100-continue")) {
            // The client may hold its body back until it sees this. The text is static because the
            // write only points at it and finishes after this function has returned.
            static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            net::async_write(stream_, net::buffer(kContinue),
                             [self = this->shared_from_this()](beast::error_code ec, size_t) {
                                 if (ec) return self->Close();
                                 self->ReadBody();
                             });
            return;
        }
        ReadBody();
    }

    void ReadBody() {
        http::async_read(stream_, buffer_, *parser_,
                         [self = this->shared_from_this()](beast::error_code ec, size_t) { self->OnBody(ec); });
    }

    void OnBody(beast::error_code ec) {
        if (ec) return Fail(ec);
        auto& req = parser_->get();
        // Method, path and headers are copied and the body moved out, so the request no longer
        // depends on the parser when a worker takes it.
        ApiRequest request{std::string(req.method_string()), PathOf(View(req.target())),
                           std::string(req[http::field::authorization]), std::move(req.body()), remote_.to_string()};
        const bool keepAlive = req.keep_alive();
        // Handled right here on the loop's thread if there are no workers or the request can do
        // without them. When workers exist but no needsStorage callback was given, everything goes
        // to the workers.
        if (!server_.workers || (server_.needsStorage && !server_.needsStorage(request)))
            return Write(server_.handler(request), keepAlive);
        // Answered on a storage thread; the answer is written back on this connection's own strand. Nothing else
        // touches the connection meanwhile: the next request is read only after this answer has left.
        server_.workers->Post([self = this->shared_from_this(), request = std::move(request), keepAlive](bool tooLate) {
            // When told it is too late, the handler is not run at all, which is what lets Busy say
            // that nothing was done.
            ApiResponse answer = tooLate ? Busy() : self->server_.handler(request);
            net::post(self->stream_.get_executor(), [self, answer = std::move(answer), keepAlive]() mutable {
                self->Write(std::move(answer), keepAlive);
            });
        });
    }

    static ApiResponse Busy() {
        ApiResponse r = ApiRouter::ErrorAnswer(
            {503, kReasonUnavailable, "the storage is not answering in time; nothing was done, retry shortly"});
        r.headers.emplace_back("Retry-After", "1");
        return r;
    }

    // A read that failed: answer what the client can act on; a timeout or a vanished client just ends.
    void Fail(beast::error_code ec) {
        if (ec == http::error::body_limit) return Refuse({413, kReasonTooLarge, "request body too large"});
        if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
            return Refuse({431, kReasonTooLarge, "request headers too large"});
        if (ec == beast::error::timeout || ec == http::error::end_of_stream || ec == http::error::partial_message ||
            ec == net::error::eof || ec == net::error::operation_aborted || ec == net::error::connection_reset ||
            ec == ssl::error::stream_truncated)
            return Close();
        Refuse({400, kReasonValidation, "bad request"});
    }

    // Answers an error and ends the connection (what is left of the request is not worth reading).
    void Refuse(const ApiError& error) { Write(ApiRouter::ErrorAnswer(error), false); }

    void Write(ApiResponse answer, bool keepAlive) {
        // Kept as a member because the asynchronous write reads it after Write has returned. The
        // 11 stands for HTTP/1.1.
        response_.emplace(static_cast<http::status>(answer.status), 11);
        for (const auto& [k, v] : answer.headers) response_->set(k, v);
        if (!answer.body.empty()) response_->set(http::field::content_type, "application/json");
        response_->body() = std::move(answer.body);
        response_->keep_alive(keepAlive);
        response_->prepare_payload();
        // A new deadline for the answer, so time spent in the handler is not taken from it.
        Lowest().expires_after(Ms(server_.settings.requestTimeoutSeconds));
        http::async_write(stream_, *response_, [self = this->shared_from_this(), keepAlive](beast::error_code ec, size_t) {
            if (ec) return self->Close();
            if (keepAlive) return self->ReadHeader();
            self->Linger();
        });
    }

    // Closing with unread request bytes would reset the connection and could destroy the answer before the client
    // reads it: stop sending, read and drop what still comes for a short, bounded while, then close.
    void Linger() {
        beast::error_code ignored;
        Lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
        // Set once for the whole drain; Drain does not renew it, so a client that keeps sending is
        // still cut off after a second.
        Lowest().expires_after(std::chrono::seconds(1));
        Drain();
    }
    void Drain() {
        Lowest().async_read_some(net::buffer(scratch_), [self = this->shared_from_this()](beast::error_code ec, size_t n) {
            self->drained_ += n;
            if (ec || self->drained_ > kMaxDrain) return self->Close();
            self->Drain();
        });
    }

    // Closing cancels what is still pending on the stream. Errors are ignored because the peer may
    // already be gone.
    void Close() {
        beast::error_code ignored;
        Lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
        Lowest().close();
    }

    // 1 << 20 is 1048576 bytes. With full reads of 4096 the 256th just reaches it and the 257th
    // goes over and closes.
    static constexpr size_t kMaxDrain = 1 << 20;

    HttpServer::Impl& server_;
    net::ip::address remote_;
    Stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<http::response<http::string_body>> response_;
    std::array<char, 4096> scratch_{};
    size_t drained_ = 0;
};

}  // namespace

void HttpServer::Impl::Accept() {
    // Each connection gets its own strand, so its callbacks never run at the same time even though
    // several threads serve the loop.
    acceptor.async_accept(net::make_strand(loop), [this](beast::error_code ec, tcp::socket socket) {
        // A closed acceptor ends the chain; every other path must lead to another Accept, or the
        // server stops taking connections.
        if (!acceptor.is_open()) return;
        if (ec) {
            // Out of descriptors or memory: pause instead of spinning, and try again.
            retry.expires_after(std::chrono::milliseconds(100));
            retry.async_wait([this](beast::error_code e) {
                if (!e) Accept();
            });
            return;
        }
        beast::error_code e;
        const tcp::endpoint remote = socket.remote_endpoint(e);
        if (!e && Admit(remote.address())) {
            socket.set_option(tcp::no_delay(true), e);
            if (tls)
                std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(*this, remote.address(), std::move(socket), *tls)
                    ->Start();
            else
                std::make_shared<Session<beast::tcp_stream>>(*this, remote.address(), std::move(socket))->Start();
        } else {
            socket.close(e);  // over a connection limit: refused at once, before reading anything
        }
        Accept();
    });
}

HttpServer::HttpServer(HttpSettings settings, Handler handler, NeedsStorage needsStorage)
    : impl_(std::make_unique<Impl>(std::move(settings), std::move(handler), std::move(needsStorage))) {}

HttpServer::~HttpServer() { Stop(); }

int HttpServer::port() const { return impl_->port; }

// Loads the certificate, binds the port, then creates workers and threads. Each error return comes
// before a thread exists, so nothing runs after a failure.
Result<void> HttpServer::Start() {
    Impl& s = *impl_;
    if (!s.settings.certFile.empty()) {
        s.tls = std::make_unique<ssl::context>(ssl::context::tls_server);
        beast::error_code ec;
        s.tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                               ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1,
                           ec);
        s.tls->use_certificate_chain_file(s.settings.certFile, ec);
        if (!ec) s.tls->use_private_key_file(s.settings.keyFile, ssl::context::pem, ec);
        if (ec) return Error{"cannot load the HTTPS certificate or key: " + ec.message(), kReasonInternal};
    }
    const std::string where = s.settings.host + ":" + std::to_string(s.settings.port);
    beast::error_code ec;
    tcp::resolver resolver(s.loop);
    auto found = resolver.resolve(s.settings.host, std::to_string(s.settings.port), tcp::resolver::passive, ec);
    if (ec || found.empty()) return Error{"cannot resolve HTTP address " + where, kReasonInternal};
    const tcp::endpoint endpoint = found.begin()->endpoint();
    s.acceptor.open(endpoint.protocol(), ec);
    // Each step runs only if the ones before succeeded, so ec still holds the first error for the
    // message.
    if (!ec) s.acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) s.acceptor.bind(endpoint, ec);
    if (!ec) s.acceptor.listen(s.settings.backlog, ec);
    if (ec) return Error{"cannot bind HTTP on " + where + ": " + ec.message(), kReasonInternal};
    s.port = s.acceptor.local_endpoint().port();
    if (s.settings.storageWorkers > 0)
        s.workers = std::make_unique<WorkerPool>(
            s.settings.storageWorkers, Ms(s.settings.storagePatienceSeconds));
    // The first accept is queued before the threads start, because run() returns at once when the
    // loop has no work.
    s.Accept();
    for (int i = 0; i < std::max(1, s.settings.threads); ++i)
        s.threads.emplace_back([&s] {
            for (;;) {
                try {
                    // After an exception run() may simply be called again; it returns normally
                    // only once the loop is stopped or out of work.
                    s.loop.run();
                    return;
                } catch (const std::exception&) {
                    // A failing connection must not end the loop for everybody else.
                }
            }
        });
    return Ok();
}

// Ends the loop's threads first, so no session posts new work to the workers while these stop, and
// the acceptor is closed with nobody else using it. It joins those threads, so it must not be
// called from one of them. Later calls return at once.
void HttpServer::Stop() {
    Impl& s = *impl_;
    if (s.stopped) return;
    s.stopped = true;
    s.loop.stop();
    for (auto& t : s.threads) t.join();
    s.threads.clear();
    // A storage thread still in a call finishes it (at most the storage's timeout); its answer is never written.
    if (s.workers) s.workers->Stop();
    beast::error_code ignored;
    s.acceptor.close(ignored);
    s.retry.cancel();
}

}  // namespace services
