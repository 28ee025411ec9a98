/*
 * Builds the service, runs its threads and shuts them down. Start creates the parts in order of
 * dependence: secret, storage, lobby, relay, router, then the HTTP server on top. Requests pass
 * from the HTTP library through one handler to the router, while a sweeper thread clears stale
 * rooms and allocations. Stop sets a flag under the mutex, wakes the sweeper and any waiter, and
 * joins the threads.
 */
#include "services/ServicesServer.h"

#include <httplib.h>

#include <chrono>

#include "services/SigningSecret.h"

namespace services {

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// log_ reads options_, not the moved-from parameter, which works because options_ is declared
// first in the class.
ServicesServer::ServicesServer(ServerOptions options) : options_(std::move(options)), log_(options_.logLevel) {}

ServicesServer::~ServicesServer() { Stop(); }

Outcome<Done> ServicesServer::Start() {
    std::string warning;
    auto secret = SigningSecret::LoadOrCreate(options_.dataDir, &warning);
    if (!secret.ok()) return secret.error();
    if (!warning.empty()) log_.Warn(warning);
    signer_ = std::make_unique<TokenSigner>(secret.value());
    storage_ = std::make_unique<MemoryStorage>();
    lobby_ = std::make_unique<LobbyService>(*storage_, options_.lobby, NowMs);

    // The relay starts before RelayService is built because its real port is known only after
    // binding, and the grants need that port.
    relay_ = std::make_unique<RelayServer>(*storage_, options_.relayServer, log_, NowMs);
    if (auto r = relay_->Start(); !r.ok()) return r.error();
    RelaySettings relaySettings = options_.relay;
    // With a configured port of 0, Parse copied 0 as the public port; this puts in the one
    // actually bound.
    if (!options_.relayPublicGiven) relaySettings.publicPort = relay_->port();
    if (relaySettings.publicHost == "0.0.0.0" || relaySettings.publicHost == "::")
        log_.Warn("relay binds every address; clients will use the API's host unless --relay-public is given");
    relayService_ = std::make_unique<RelayService>(*storage_, relaySettings, NowMs);
    router_ = std::make_unique<ApiRouter>(*lobby_, *relayService_, *signer_, options_.api, NowMs);

    if (!options_.certFile.empty()) {
        auto ssl = std::make_unique<httplib::SSLServer>(options_.certFile.c_str(), options_.keyFile.c_str());
        if (!ssl->is_valid()) return ApiError{500, kReasonInternal, "cannot load the HTTPS certificate or key"};
        http_ = std::move(ssl);
    } else {
        http_ = std::make_unique<httplib::Server>();
    }
    httplib::Server& http = *http_;
    const int threads = options_.httpThreads;
    // The HTTP library owns and deletes the pool returned here.
    http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    http.set_tcp_nodelay(true);
    http.set_keep_alive_max_count(100000);
    http.set_keep_alive_timeout(5);
    http.set_payload_max_length(options_.maxBodyBytes);
    // Converted to milliseconds first so that fractions count: 0.5 seconds becomes 500 ms.
    auto timeout = std::chrono::milliseconds(static_cast<int64_t>(options_.requestTimeoutSeconds * 1000));
    http.set_read_timeout(timeout);
    http.set_write_timeout(timeout);

    // Runs on the pool's threads and uses router_ and log_ through this. Both are declared before
    // http_, so they are destroyed after it.
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        auto start = std::chrono::steady_clock::now();
        ApiRequest request{req.method, req.path, req.get_header_value("Authorization"), req.body, req.remote_addr};
        ApiResponse response = router_->Handle(request);
        res.status = response.status;
        for (const auto& [k, v] : response.headers) res.set_header(k, v);
        if (!response.body.empty()) res.set_content(response.body, "application/json");
        if (log_.Enabled(LogLevel::Info)) {
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            // Neither the Authorization header nor the body is logged, in keeping with
            // ServiceLog's rule.
            log_.Info("request", {{"method", req.method},
                                  {"path", req.path},
                                  {"status", std::to_string(response.status)},
                                  {"ms", std::to_string(ms)},
                                  {"player", response.playerId}});
        }
    };
    // The pattern matches any path, so the router decides which routes exist for these five
    // methods.
    http.Get(".*", handler);
    http.Post(".*", handler);
    http.Delete(".*", handler);
    http.Put(".*", handler);
    http.Patch(".*", handler);
    // Errors the HTTP layer decides itself (413 body too large, 400 unreadable request) still answer in JSON.
    http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return;  // the router's own error answer
        ApiError e{res.status, kReasonValidation, "bad request"};
        if (res.status == 413) e = {413, kReasonTooLarge, "request body too large"};
        else if (res.status == 404 || res.status == 405) e = {res.status, kReasonUnknownRoute, "no such route"};
        else if (res.status >= 500) e = {res.status, kReasonInternal, "internal error"};
        res.set_content(ApiRouter::Error(e).body, "application/json");
    });
    http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        // Having a body makes the error handler above leave this answer alone.
        res.set_content(ApiRouter::Error({500, kReasonInternal, "internal error"}).body, "application/json");
    });

    // Binding happens on the calling thread, so a port already in use is returned as an error from
    // Start.
    if (options_.httpPort == 0) {
        httpPort_ = http.bind_to_any_port(options_.httpHost);
        if (httpPort_ <= 0) return ApiError{500, kReasonInternal, "cannot bind HTTP on " + options_.httpHost};
    } else {
        if (!http.bind_to_port(options_.httpHost, options_.httpPort))
            return ApiError{500, kReasonInternal,
                            "cannot bind HTTP on " + options_.httpHost + ":" + std::to_string(options_.httpPort)};
        httpPort_ = options_.httpPort;
    }
    // listen_after_bind blocks until the server is stopped, so it needs a thread of its own.
    httpThread_ = std::thread([this] { http_->listen_after_bind(); });
    // No readiness call in this HTTP library version: wait until it reports running.
    for (int i = 0; i < 2000 && !http_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    sweeper_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            // No predicate is needed: an early wake-up only brings the next sweep forward, and
            // stopping_ is tested right after.
            stopped_.wait_for(lock, std::chrono::milliseconds(500));
            if (stopping_) break;
            // The mutex is released while sweeping so that Stop and Wait are not held up by the
            // storage work.
            lock.unlock();
            size_t rooms = lobby_->Sweep();
            size_t allocations = relayService_->Sweep();
            if (rooms || allocations)
                log_.Info("swept", {{"lobbies", std::to_string(rooms)}, {"allocations", std::to_string(allocations)}});
            lock.lock();
        }
    });
    started_ = true;
    log_.Info("listening", {{"http", options_.httpHost + ":" + std::to_string(httpPort_)},
                            {"relay", options_.relayServer.host + ":" + std::to_string(relay_->port())},
                            {"https", options_.certFile.empty() ? "false" : "true"}});
    return Done{};
}

// The lock must end before the joins, because the sweeper needs the mutex to see stopping_ and
// leave. The null and joinable checks cover a Start that failed partway or never ran. stopping_ is
// not cleared again, so an object serves only once.
void ServicesServer::Stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
    }
    stopped_.notify_all();
    // Makes listen_after_bind return; without it the join below would not finish.
    if (http_) http_->stop();
    if (httpThread_.joinable()) httpThread_.join();
    if (sweeper_.joinable()) sweeper_.join();
    if (relay_) relay_->Stop();
}

void ServicesServer::Wait() {
    std::unique_lock lock(mutex_);
    // The predicate lets Wait return at once if Stop came first, and ignores spurious wake-ups.
    stopped_.wait(lock, [this] { return stopping_; });
}

}  // namespace services
