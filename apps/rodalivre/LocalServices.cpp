#include "apps/rodalivre/LocalServices.h"

#include <charconv>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "engine/services/Http.h"

#include "services/ServicesServer.h"

namespace engine::services {

namespace {
std::mutex mutex;
std::unique_ptr<::services::ServicesServer> embedded;

struct Address {
    std::string host;
    int port = 0;
};

bool ParseHttpUrl(const std::string& url, Address& out) {
    const std::string scheme = "http://";
    if (url.rfind(scheme, 0) != 0) return false;
    std::string rest = url.substr(scheme.size());
    rest = rest.substr(0, rest.find('/'));
    size_t colon = rest.rfind(':');
    if (colon == std::string::npos) return false;
    out.host = rest.substr(0, colon);
    auto [end, ec] = std::from_chars(rest.data() + colon + 1, rest.data() + rest.size(), out.port);
    return ec == std::errc() && end == rest.data() + rest.size() && out.port > 0 && out.port < 65535;
}
}  // namespace

bool LocalServices::ServedHere(const std::string& url) {
    Address a;
    // Only a plain loopback address can be served from here; anything else is someone else's server.
    return ParseHttpUrl(url, a) && (a.host == "127.0.0.1" || a.host == "localhost");
}

bool LocalServices::Answers(const std::string& url, double timeoutSeconds) {
    httplib::Client client(url);
    auto t = std::chrono::milliseconds(static_cast<int64_t>(timeoutSeconds * 1000));
    client.set_connection_timeout(t);
    client.set_read_timeout(t);
    engine::services::SigpipeHeldBack quiet;
    auto r = client.Get("/v1/health");
    return r && r->status == 200 && r->body.find("\"ok\"") != std::string::npos;
}

Result<bool> LocalServices::Ensure(const std::string& url, const std::string& dataDir) {
    std::lock_guard lock(mutex);
    if (embedded) return false;
    // Checked before anything is sent: an address on another machine is never contacted or served from here.
    if (!ServedHere(url)) return Error("services at " + url + " are not on this machine; not starting them here");
    if (Answers(url)) return false;
    Address a;
    ParseHttpUrl(url, a);
    ::services::ServerOptions options;
    options.httpHost = "127.0.0.1";
    options.httpPort = a.port;
    options.relayServer.host = "127.0.0.1";
    options.relayServer.port = a.port + 1;
    options.relay.publicHost = "127.0.0.1";
    options.relay.publicPort = a.port + 1;
    options.dataDir = dataDir.empty() ? ::services::ServerOptions::DefaultDataDir() : dataDir + "/services";
    options.logLevel = ::services::LogLevel::Warn;
    options.httpThreads = 8;
    auto server = std::make_unique<::services::ServicesServer>(options);
    auto started = server->Start();
    if (!started.ok()) {
        // Another game window may have won the race for the port; then its services answer.
        if (Answers(url)) return false;
        return Error("cannot start the built-in services: " + started.error);
    }
    embedded = std::move(server);
    // Stop before the crypto library's own exit clean-up (registered earlier, so it runs later).
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit([] { LocalServices::Stop(); });
    }
    return true;
}

void LocalServices::Stop() {
    std::lock_guard lock(mutex);
    if (embedded) embedded->Stop();
    embedded.reset();
}

}  // namespace engine::services
