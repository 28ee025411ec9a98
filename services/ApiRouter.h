#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/FailureBackoff.h"
#include "services/LobbyService.h"
#include "services/RateLimiter.h"
#include "services/RelayService.h"
#include "services/ServiceLog.h"
#include "services/TokenSigner.h"

namespace services {

/// One HTTP request as the router sees it (independent of the HTTP library).
struct ApiRequest {
    std::string method;         ///< "GET", "POST", "DELETE", …
    std::string path;           ///< without the query string
    std::string authorization;  ///< the Authorization header, "" when absent
    std::string body;
    std::string remote;         ///< the client's address (rate limit of sign-in)
};

struct ApiResponse {
    int status = 200;
    std::string body;  ///< JSON text ("" for 204)
    std::vector<std::pair<std::string, std::string>> headers;
    std::string playerId;  ///< who called (for the access log); "" when not signed in
};

struct ApiSettings {
    int64_t tokenTtlSeconds = 3600;
    double rateBurst = 120;          ///< requests a player may send at once
    double ratePerSecond = 30;       ///< and per second after that
    double signInBurst = 30;         ///< sign-ins per address at once
    double signInPerSecond = 2;
    /// Wrong room or join codes before the growing back-off starts: per player, and per address as a backstop
    /// (roomy: many players behind one carrier NAT share an address). 0 switches the back-off off.
    int codeFailuresPerPlayer = 5;
    int codeFailuresPerAddress = 60;
};

// Maps requests under /v1 to the lobby, relay and sign-in services through one table of routes (method, path
// pattern, body schema, handler). Every answer is JSON; every error is {status, reason, message}. Nothing a client
// sends can throw out of Handle.
class ApiRouter {
public:
    /// Rate limits and code-guess back-offs live in `storage`, shared by every process on a shared store
    ApiRouter(LobbyService& lobby, RelayService& relay, const TokenSigner& signer, Storage& storage,
              ApiSettings settings, std::function<int64_t()> nowMs);
    ~ApiRouter();

    ApiResponse Handle(const ApiRequest& request);
    /// False only for requests answered without the storage (health), which a stalled storage must not hold up
    static bool NeedsStorage(const ApiRequest& request) { return !(request.method == "GET" && request.path == "/v1/health"); }
    /// The answer for an error (the router's own, or one the HTTP edge decided: 413, 431, …)
    static ApiResponse ErrorAnswer(const ApiError& error);

    struct Route;
    struct Call;

private:
    ApiResponse Dispatch(const ApiRequest& request);
    ApiResponse SignIn(Call& call);
    /// Runs a join by code unless the player or its address is backing off; a code that finds nothing counts
    ApiResponse CodeGuess(Call& call, const std::function<ApiResponse()>& attempt);

    LobbyService& lobby_;
    RelayService& relay_;
    const TokenSigner& signer_;
    ApiSettings settings_;
    std::function<int64_t()> nowMs_;
    RateLimiter players_;
    RateLimiter signIns_;
    FailureBackoff playerGuesses_, addressGuesses_;
    std::vector<Route> routes_;
};

}  // namespace services
