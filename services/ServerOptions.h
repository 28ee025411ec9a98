#pragma once
#include <string>
#include <vector>

#include "services/ApiError.h"
#include "services/ApiRouter.h"
#include "services/LobbyService.h"
#include "services/RelayServer.h"
#include "services/RelayService.h"
#include "services/ServiceLog.h"

namespace services {

/// Everything rodalivre-services can be told on its command line.
struct ServerOptions {
    std::string httpHost = "127.0.0.1";
    int httpPort = 7350;          ///< 0 picks a free port
    std::string dataDir;          ///< where the signing secret lives
    std::string storage = "memory";  ///< "memory", or a Redis address (redis://HOST:PORT[/DB], unix:PATH[?db=N])
    std::string certFile, keyFile;  ///< both set: HTTPS
    int httpThreads = 4;          ///< event loops of the HTTP edge (a waiting connection holds none)
    /// Threads that answer requests needing a shared storage, each with its own connection to it, so that the
    /// event loops never wait on it (unused with the memory storage, which never waits)
    int storageWorkers = 4;
    double storageTimeoutSeconds = 2;  ///< a shared storage's longest answer; a request that waited this long is 503
    size_t maxBodyBytes = 64 * 1024;
    size_t maxHeaderBytes = 16 * 1024;
    size_t maxHeaderCount = 64;
    double requestTimeoutSeconds = 5;  ///< absolute: a whole request must arrive within this
    int maxConnections = 16384;
    int maxConnectionsPerAddress = 1024;
    LogLevel logLevel = LogLevel::Info;
    ApiSettings api;
    LobbySettings lobby;
    RelayServerSettings relayServer;
    RelaySettings relay;
    bool relayPublicGiven = false;
    bool help = false;
    bool version = false;

    /// Reads argv (without argv[0]); a clear error for an unknown option or a bad value
    static Result<ServerOptions> Parse(const std::vector<std::string>& args);
    /// The --help text, listing every option with its default
    static std::string Help();
    /// The data folder used when --data-dir is not given
    static std::string DefaultDataDir();
};

}  // namespace services
