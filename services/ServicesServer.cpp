/*
 * Builds the parts of the service in order of dependence and runs them until told to stop. Start
 * loads the secret, opens the storage, starts the relay, then puts the router and the HTTP server
 * on top, and last launches a sweeper thread that renews this relay's sign of life and clears
 * stale rooms and allocations. The HTTP handler and the sweeper share the storage and services
 * through this object. The mutex guards only the stopping flag, which Stop sets and both Wait and
 * the sweeper watch.
 */
#include "services/ServicesServer.h"

#include <chrono>

#include "net/relay-protocol/Crypto.h"
#include "services/RedisStorage.h"
#include "services/SigningSecret.h"

namespace services {

// Reads the wall clock, not a steady one, because these times are stored and compared between
// processes that share a storage.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// log_ reads options_, not the moved-from parameter. This relies on options_ being declared before
// log_ in the class.
ServicesServer::ServicesServer(ServerOptions options) : options_(std::move(options)), log_(options_.logLevel) {}

// Also covers a Start that failed halfway, and joins the sweeper, since destroying a joinable
// std::thread ends the program.
ServicesServer::~ServicesServer() { Stop(); }

Result<void> ServicesServer::Start() {
    std::string warning;
    auto secret = SigningSecret::LoadOrCreate(options_.dataDir, &warning);
    if (!secret.ok()) return Error(secret.error, secret.reason);
    if (!warning.empty()) log_.Warn(warning);
    signer_ = std::make_unique<TokenSigner>(secret.value());
    // Every process names its relay afresh: allocations of a relay that stops are released by the others.
    const std::string relayId = crypto::Hex(crypto::RandomBytes(8));
    const bool everyAddress = options_.relayServer.host == "0.0.0.0" || options_.relayServer.host == "::";
    if (options_.storage != "memory" && everyAddress && !options_.relayPublicGiven)
        return Error("with a shared storage, other processes hand out this relay's address: give --relay-public "
                     "HOST:PORT when --relay binds every address", kReasonValidation);
    if (options_.storage == "memory") {
        storage_ = std::make_unique<MemoryStorage>();
    } else {
        auto address = RedisAddress::Parse(options_.storage);
        if (!address.ok()) return Error(address.error, address.reason);
        auto redis = std::make_unique<RedisStorage>(address.value(), &log_);
        redis->SetCommandTimeout(options_.storageTimeoutSeconds);
        // Without Redis the process still starts and answers 503 until it can reach it.
        if (auto reached = redis->Check(); !reached.ok()) log_.Warn("storage unreachable at start", {{"why", reached.error}});
        storageName_ = address.value().Describe();
        storage_ = std::move(redis);
    }
    lobby_ = std::make_unique<LobbyService>(*storage_, options_.lobby, NowMs);

    RelayServerSettings relayServerSettings = options_.relayServer;
    relayServerSettings.relayId = relayId;
    relay_ = std::make_unique<RelayServer>(*storage_, relayServerSettings, log_, NowMs);
    if (auto r = relay_->Start(); !r.ok()) return Error(r.error, r.reason);
    RelaySettings relaySettings = options_.relay;
    // The same id goes to the relay, to the service that records allocations and to
    // MarkRelayAlive, so that a sign of life covers this relay's own allocations.
    relaySettings.relayId = relayId;
    if (!options_.relayPublicGiven) relaySettings.publicPort = relay_->port();
    if (relaySettings.publicHost == "0.0.0.0" || relaySettings.publicHost == "::")
        log_.Warn("relay binds every address; clients will use the API's host unless --relay-public is given");
    relayService_ = std::make_unique<RelayService>(*storage_, relaySettings, NowMs);
    router_ = std::make_unique<ApiRouter>(*lobby_, *relayService_, *signer_, *storage_, options_.api, NowMs);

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
    // With the memory storage both fields keep the defaults of HttpSettings.
    if (options_.storage != "memory") {
        http.storageWorkers = options_.storageWorkers;
        http.storagePatienceSeconds = options_.storageTimeoutSeconds;
    }
    // Uses router_ through this, so the router has to exist before the server starts. The duration
    // is taken from the steady clock, which a change of the system time does not disturb.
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
    }, &ApiRouter::NeedsStorage);
    if (auto r = http_->Start(); !r.ok()) return Error(r.error, r.reason);
    httpPort_ = http_->port();

    // The sweeper's first round comes half a second later, so the relay is announced once here. A
    // failure is ignored because that round announces it again.
    try {
        storage_->MarkRelayAlive(relayId, kRelayAliveMs);
    } catch (const StorageUnavailable&) {
    }
    sweeper_ = std::thread([this, relayId] {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            // Waiting releases the mutex. An early wake-up without a stop only brings the next
            // round forward.
            stopped_.wait_for(lock, std::chrono::milliseconds(500));
            if (stopping_) break;
            // Storage calls can be slow, and Stop needs this mutex to set the flag, so it is not
            // held during the round.
            lock.unlock();
            try {
                // Renewed first in each round, before the longer sweeps. The mark lasts 5000 ms
                // against a pause of 500 ms, so a few failed rounds do not make the relay count as
                // gone.
                storage_->MarkRelayAlive(relayId, kRelayAliveMs);
                size_t rooms = lobby_->Sweep();
                size_t allocations = relayService_->Sweep();
                storage_->Tidy();
                if (rooms || allocations)
                    log_.Info("swept", {{"lobbies", std::to_string(rooms)}, {"allocations", std::to_string(allocations)}});
            } catch (const StorageUnavailable&) {
                // The storage logs the loss once; the next round tries again.
            }
            lock.lock();
        }
    });
    started_ = true;
    log_.Info("listening", {{"http", options_.httpHost + ":" + std::to_string(httpPort_)},
                            {"relay", options_.relayServer.host + ":" + std::to_string(relay_->port())},
                            {"https", options_.certFile.empty() ? "false" : "true"},
                            {"storage", storageName_}});
    return Ok();
}

void ServicesServer::Stop() {
    {
        // Held only while the flag changes. Keeping it through the join below would deadlock, as
        // the sweeper must take it again to see the flag. A second call finds the flag set and
        // returns at once.
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
    }
    stopped_.notify_all();
    // Requests end first, then the sweeper, then the relay. The pointers are null when Start
    // failed before creating them.
    if (http_) http_->Stop();
    if (sweeper_.joinable()) sweeper_.join();
    if (relay_) relay_->Stop();
}

void ServicesServer::Wait() {
    std::unique_lock lock(mutex_);
    // The predicate makes this return immediately if Stop came first. It waits for the flag only,
    // so threads may still be finishing when it returns.
    stopped_.wait(lock, [this] { return stopping_; });
}

}  // namespace services
