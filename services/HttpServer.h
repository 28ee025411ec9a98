#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "services/ApiError.h"
#include "services/ApiRouter.h"

namespace services {

/// Limits of the HTTP edge. Every one is a command-line option (docs/services.md lists them).
struct HttpSettings {
    std::string host = "127.0.0.1";
    int port = 7350;                  ///< 0 picks a free port
    std::string certFile, keyFile;    ///< both set: HTTPS
    int threads = 4;                  ///< event loops; a connection costs none of them while it waits
    size_t maxBodyBytes = 64 * 1024;  ///< whatever the transfer encoding (chunked bodies are counted as they arrive)
    size_t maxHeaderBytes = 16 * 1024;  ///< request line and every header together
    size_t maxHeaderCount = 64;
    /// A request (headers and body) must arrive whole within this long of the connection's previous answer (or of
    /// its start); the deadline is absolute, not renewed per byte. The answer gets as long to leave.
    double requestTimeoutSeconds = 5;
    int maxConnections = 16384;  ///< open connections in all
    /// Open connections from one address; roomy, because many players behind one carrier NAT share an address
    int maxConnectionsPerAddress = 1024;
    int backlog = 1024;
    /// Threads that answer the requests which may wait on a shared storage, so that no event loop ever waits on it
    /// (a hung storage then holds these threads, not the edge); 0: every request is answered on the event loops
    int storageWorkers = 0;
    /// A request that waited this long for one of those threads is answered 503 (16013) without running
    double storagePatienceSeconds = 2;
};

// The HTTP(S) API's edge: an event-driven server (Boost.Beast on Asio) where an idle or slow connection costs no
// thread, only a socket and a small buffer. It hands each complete request to the handler and writes its answer.
class HttpServer {
public:
    using Handler = std::function<ApiResponse(const ApiRequest&)>;
    /// True for a request that may wait on the storage (with storage workers, it is answered on one of them)
    using NeedsStorage = std::function<bool(const ApiRequest&)>;

    HttpServer(HttpSettings settings, Handler handler, NeedsStorage needsStorage = {});
    ~HttpServer();

    /// Loads the certificate (HTTPS), binds and starts the event loops
    Result<void> Start();
    /// Closes every connection and joins the loops; returns at once whatever the clients are doing
    void Stop();
    int port() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace services
