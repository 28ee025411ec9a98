#include "services/ServicesServer.h"

#include <chrono>

#include "services/SigningSecret.h"

namespace services {

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

ServicesServer::ServicesServer(ServerOptions options) : options_(std::move(options)), log_(options_.logLevel) {}

ServicesServer::~ServicesServer() { Stop(); }

Result<void> ServicesServer::Start() {
    std::string warning;
    auto secret = SigningSecret::LoadOrCreate(options_.dataDir, &warning);
    if (!secret.ok()) return Error(secret.error, secret.reason);
    if (!warning.empty()) log_.Warn(warning);
    signer_ = std::make_unique<TokenSigner>(secret.value());
    storage_ = std::make_unique<MemoryStorage>();
    lobby_ = std::make_unique<LobbyService>(*storage_, options_.lobby, NowMs);

    relay_ = std::make_unique<RelayServer>(*storage_, options_.relayServer, log_, NowMs);
    if (auto r = relay_->Start(); !r.ok()) return Error(r.error, r.reason);
    RelaySettings relaySettings = options_.relay;
    if (!options_.relayPublicGiven) relaySettings.publicPort = relay_->port();
    if (relaySettings.publicHost == "0.0.0.0" || relaySettings.publicHost == "::")
        log_.Warn("relay binds every address; clients will use the API's host unless --relay-public is given");
    relayService_ = std::make_unique<RelayService>(*storage_, relaySettings, NowMs);
    router_ = std::make_unique<ApiRouter>(*lobby_, *relayService_, *signer_, options_.api, NowMs);

    HttpSettings http;
    http.host = options_.httpHost;
    http.port = options_.httpPort;
    http.certFile = options_.certFile;
    http.keyFile = options_.keyFile;
    http.threads = options_.httpThreads;
    http.maxBodyBytes = options_.maxBodyBytes;
    http.maxHeaderBytes = options_.maxHeaderBytes;
    http.maxHeaderCount = options_.maxHeaderCount;
    http.requestTimeoutSeconds = options_.requestTimeoutSeconds;
    http.maxConnections = options_.maxConnections;
    http.maxConnectionsPerAddress = options_.maxConnectionsPerAddress;
    http_ = std::make_unique<HttpServer>(http, [this](const ApiRequest& request) {
        auto start = std::chrono::steady_clock::now();
        ApiResponse response = router_->Handle(request);
        if (log_.Enabled(LogLevel::Info)) {
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            log_.Info("request", {{"method", request.method},
                                  {"path", request.path},
                                  {"status", std::to_string(response.status)},
                                  {"ms", std::to_string(ms)},
                                  {"player", response.playerId}});
        }
        return response;
    });
    if (auto r = http_->Start(); !r.ok()) return Error(r.error, r.reason);
    httpPort_ = http_->port();

    sweeper_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            stopped_.wait_for(lock, std::chrono::milliseconds(500));
            if (stopping_) break;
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
    return Ok();
}

void ServicesServer::Stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
    }
    stopped_.notify_all();
    if (http_) http_->Stop();
    if (sweeper_.joinable()) sweeper_.join();
    if (relay_) relay_->Stop();
}

void ServicesServer::Wait() {
    std::unique_lock lock(mutex_);
    stopped_.wait(lock, [this] { return stopping_; });
}

}  // namespace services
