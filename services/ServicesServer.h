#pragma once
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "services/ApiRouter.h"
#include "services/HttpServer.h"
#include "services/MemoryStorage.h"
#include "services/RelayServer.h"
#include "services/ServerOptions.h"
#include "services/ServiceLog.h"
#include "services/TokenSigner.h"

namespace services {

// The whole service: sign-in, lobby and relay allocations over HTTP(S), the UDP relay, and the sweeper that drops
// stale rooms and allocations. The program rodalivre-services runs one; the game runs one inside itself when no
// service answers on its configured address.
class ServicesServer {
public:
    explicit ServicesServer(ServerOptions options);
    ~ServicesServer();

    /// Loads the secret, binds both addresses and starts serving; an error says what failed
    Result<void> Start();
    /// Stops serving and joins every thread (safe to call twice)
    void Stop();
    /// Blocks until Stop() is called from another thread
    void Wait();

    int httpPort() const { return httpPort_; }
    int relayPort() const { return relay_ ? relay_->port() : 0; }
    ServiceLog& log() { return log_; }
    Storage& storage() { return *storage_; }
    RelayServer* relayServer() { return relay_.get(); }

private:
    ServerOptions options_;
    ServiceLog log_;
    std::unique_ptr<Storage> storage_;
    std::unique_ptr<TokenSigner> signer_;
    std::unique_ptr<LobbyService> lobby_;
    std::unique_ptr<RelayService> relayService_;
    std::unique_ptr<RelayServer> relay_;
    std::unique_ptr<ApiRouter> router_;
    std::unique_ptr<HttpServer> http_;
    std::thread sweeper_;
    int httpPort_ = 0;
    std::string storageName_ = "memory";
    /// A relay that has not said it runs for this long is taken as gone (it says so every sweep, twice a second)
    static constexpr int64_t kRelayAliveMs = 5000;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    bool started_ = false;
};

/// Unix time in milliseconds
int64_t NowMs();

}  // namespace services
