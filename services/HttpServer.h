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
};

// The HTTP(S) API's edge: an event-driven server (Boost.Beast on Asio) where an idle or slow connection costs no
// thread, only a socket and a small buffer. It hands each complete request to the handler and writes its answer.
class HttpServer {
public:
    using Handler = std::function<ApiResponse(const ApiRequest&)>;

    HttpServer(HttpSettings settings, Handler handler);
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
