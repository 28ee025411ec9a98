/*
 * Turns a request into an answer: the path is cut into segments and matched against the routes
 * under /v1, and a JSON body, where the route takes one, is checked before the lobby or relay
 * service is called. Expected failures travel as Outcome values and become error bodies;
 * exceptions are left to the catch in Handle. Health and anonymous sign-in are matched ahead of
 * the token check, while the other routes first pass token verification and then a per-player rate
 * limit. The clock gives milliseconds: the limiters take it unchanged, token times use it divided
 * by 1000.
 */
#include "services/ApiRouter.h"

#include <charconv>
#include <string_view>

#include <nlohmann/json.hpp>

#include "services/LobbyJson.h"

namespace services {

using nlohmann::json;

namespace {

// Empty segments vanish, so "/v1//lobbies/" gives {"v1", "lobbies"} and a trailing slash does not
// change the route. The views point into the caller's string, which must outlive the result.
std::vector<std::string_view> Split(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i < path.size()) {
        if (path[i] == '/') {
            ++i;
            continue;
        }
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        parts.push_back(path.substr(i, j - i));
        i = j;
    }
    return parts;
}

ApiResponse Json(int status, const json& body) {
    ApiResponse r;
    r.status = status;
    // The replace handler swaps invalid UTF-8 for the replacement character; the default handler
    // would throw on such text and turn the answer into a 500.
    r.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    return r;
}

ApiResponse NoContent() {
    ApiResponse r;
    r.status = 204;
    return r;
}

// The body must be a JSON object (an empty body counts as {} for calls whose fields are all optional).
Outcome<json> ParseObject(const std::string& body, bool emptyIsObject) {
    if (body.empty() && emptyIsObject) return json::object();
    // With exceptions switched off, bad input yields a discarded value, which the next check turns
    // into a 400.
    json j = json::parse(body, nullptr, false);
    if (j.is_discarded()) return Invalid("body is not valid JSON");
    if (!j.is_object()) return Invalid("body must be a JSON object");
    return j;
}

// A fresh token for the player and when it runs out.
json TokenAnswer(const TokenSigner& signer, const std::string& playerId, int64_t now, int64_t ttl) {
    // Both now and ttl are in seconds. With now 1000 and ttl 3600, expiresAt is 4600 and expiresIn
    // stays 3600.
    return json{{"playerId", playerId},
                {"token", signer.IssueToken(playerId, now, ttl)},
                {"expiresAt", now + ttl},
                {"expiresIn", ttl}};
}

// Upper-case digits are refused too, so an id has a single accepted spelling.
bool IsHexId(std::string_view s) {
    if (s.size() != 32) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

// The lobby, relay and signer are held by reference and must outlive the router. The two limiters
// are separate: one is keyed by player id, the other by client address.
ApiRouter::ApiRouter(LobbyService& lobby, RelayService& relay, const TokenSigner& signer, ApiSettings settings,
                     std::function<int64_t()> nowMs)
    : lobby_(lobby), relay_(relay), signer_(signer), settings_(settings), nowMs_(std::move(nowMs)),
      players_(settings.rateBurst, settings.ratePerSecond), signIns_(settings.signInBurst, settings.signInPerSecond) {}

ApiResponse ApiRouter::Error(const ApiError& error) {
    ApiResponse r = Json(error.status, json{{"status", error.status}, {"reason", error.reason}, {"message", error.message}});
    // HTTP requires a 401 to name the expected authentication scheme. Adding it here covers each
    // 401 built through this method.
    if (error.status == 401) r.headers.emplace_back("WWW-Authenticate", "Bearer");
    return r;
}

ApiResponse ApiRouter::Handle(const ApiRequest& request) {
    try {
        return Route(request);
    } catch (const std::exception&) {
        // The exception text stays out of the answer, and playerId is left empty because Route
        // never reached the point of returning it.
        return Error({500, kReasonInternal, "internal error"});
    }
}

ApiResponse ApiRouter::SignIn(const ApiRequest& request) {
    // No player is known yet, so the address is the key. The check precedes parsing, so a refused
    // sign-in costs no JSON work.
    if (!signIns_.Allow(request.remote, nowMs_())) return Error({429, kReasonRateLimited, "too many sign-ins; retry later"});
    auto body = ParseObject(request.body, true);
    if (!body.ok()) return Error(body.error());
    std::string playerId;
    const json& j = body.value();
    // A missing credential and an explicit null both mean a new player; any other type than a
    // string is a 400.
    if (j.contains("credential") && !j["credential"].is_null()) {
        if (!j["credential"].is_string()) return Error(Invalid("credential must be a string"));
        auto id = signer_.VerifyCredential(j["credential"].get<std::string>());
        // An unrecognised credential is refused instead of falling back to a new id, so a
        // returning player does not silently end up with a different identity.
        if (!id) return Error({401, kReasonUnauthorized, "credential not recognised"});
        playerId = *id;
    } else {
        playerId = TokenSigner::NewPlayerId();
    }
    json answer = TokenAnswer(signer_, playerId, nowMs_() / 1000, settings_.tokenTtlSeconds);
    // Sent for new and returning players alike; presenting it at a later sign-in leads back to the
    // same playerId.
    answer["credential"] = signer_.Credential(playerId);
    return Json(200, answer);
}

// Answers without a credential. The caller's token has already been verified by Route, so the id
// can be used directly.
ApiResponse ApiRouter::Refresh(const std::string& playerId) {
    return Json(200, TokenAnswer(signer_, playerId, nowMs_() / 1000, settings_.tokenTtlSeconds));
}

// The order matters: open routes, unknown first segments, token, rate limit, then dispatch. The
// limiter needs the player id that only a verified token supplies.
ApiResponse ApiRouter::Route(const ApiRequest& request) {
    auto parts = Split(request.path);
    const std::string& m = request.method;
    auto unknown = [] { return Error({404, kReasonUnknownRoute, "no such route"}); };
    auto wrongMethod = [] { return Error({405, kReasonUnknownRoute, "method not allowed on this route"}); };
    if (parts.size() < 2 || parts[0] != "v1") return unknown();

    if (parts[1] == "health" && parts.size() == 2) {
        if (m != "GET") return wrongMethod();
        return Json(200, json{{"status", "ok"}});
    }
    if (parts[1] == "auth" && parts.size() == 3 && parts[2] == "anonymous") {
        if (m != "POST") return wrongMethod();
        return SignIn(request);
    }

    // Everything else needs a valid token.
    bool known = (parts[1] == "auth" && parts.size() == 3 && parts[2] == "refresh") || parts[1] == "lobbies" ||
                 parts[1] == "players" || parts[1] == "relay";
    // An unknown group is a 404 even without a token, whereas a bad path inside a known group,
    // such as /v1/relay/x, gives 401 until the caller is signed in.
    if (!known) return unknown();
    std::string_view auth(request.authorization);
    // The match is case-sensitive and includes the space; those seven characters are what
    // substr(7) removes below.
    if (!auth.starts_with("Bearer ")) return Error({401, kReasonUnauthorized, "sign in first: missing bearer token"});
    auto claims = signer_.VerifyToken(std::string(auth.substr(7)), nowMs_() / 1000);
    if (!claims) return Error({401, kReasonUnauthorized, "token expired or not valid"});
    // A reference into claims, which stays alive until Route returns and so covers the lambda
    // below.
    const std::string& player = claims->playerId;
    if (!players_.Allow(player, nowMs_())) {
        ApiResponse r = Error({429, kReasonRateLimited, "too many requests; retry later"});
        r.headers.emplace_back("Retry-After", "1");
        // This early return bypasses the assignment at the end of Route, so the id is set here for
        // the access log.
        r.playerId = player;
        return r;
    }
    // Wrapping the dispatch in a lambda lets each branch return early while playerId is still
    // filled in at one place afterwards.
    ApiResponse r = [&]() -> ApiResponse {
        // The path needs no further check: the known test admitted "auth" only as
        // /v1/auth/refresh.
        if (parts[1] == "auth") return m == "POST" ? Refresh(player) : wrongMethod();

        if (parts[1] == "players") {
            if (parts.size() == 4 && parts[2] == "me" && parts[3] == "lobbies") {
                if (m != "GET") return wrongMethod();
                return Json(200, json{{"lobbies", lobby_.Joined(player)}});
            }
            return unknown();
        }

        if (parts[1] == "relay") {
            if (parts.size() == 3 && parts[2] == "allocations") {
                if (m != "POST") return wrongMethod();
                auto body = ParseObject(request.body, false);
                if (!body.ok()) return Error(body.error());
                const json& j = body.value();
                // Checks the JSON type, so 5.0 and "5" are refused as well as a missing field.
                if (!j.contains("maxConnections") || !j["maxConnections"].is_number_integer())
                    return Error(Invalid("maxConnections must be an integer"));
                int64_t n = j["maxConnections"].get<int64_t>();
                // The range is tested at 64 bits, before the cast to int: 4294967297 is refused
                // here, where a narrowed value could have looked like 1.
                if (n < 1 || n > 100000) return Error(Invalid("maxConnections out of range"));
                auto grant = relay_.CreateAllocation(player, static_cast<int>(n));
                if (!grant.ok()) return Error(grant.error());
                return Json(201, GrantJson(grant.value(), true, relay_.settings()));
            }
            if (parts.size() == 5 && parts[2] == "allocations" && parts[4] == "join-code") {
                if (m != "GET") return wrongMethod();
                // A malformed id gets the same 404 as an allocation that does not exist, without
                // asking the relay service.
                if (!IsHexId(parts[3])) return Error({404, kReasonAllocationNotFound, "allocation not found"});
                auto code = relay_.JoinCode(player, std::string(parts[3]));
                if (!code.ok()) return Error(code.error());
                return Json(200, json{{"joinCode", code.value()}});
            }
            if (parts.size() == 3 && parts[2] == "join") {
                if (m != "POST") return wrongMethod();
                auto body = ParseObject(request.body, false);
                if (!body.ok()) return Error(body.error());
                const json& j = body.value();
                if (!j.contains("joinCode") || !j["joinCode"].is_string())
                    return Error(Invalid("joinCode must be a string"));
                auto grant = relay_.Join(player, j["joinCode"].get<std::string>());
                if (!grant.ok()) return Error(grant.error());
                return Json(200, GrantJson(grant.value(), false, relay_.settings()));
            }
            return unknown();
        }

        // lobbies
        if (parts.size() == 2) {
            if (m != "POST") return wrongMethod();
            auto body = ParseObject(request.body, false);
            if (!body.ok()) return Error(body.error());
            // Parsing checks the fields and the service applies the change; an error from either
            // stage is returned unchanged.
            auto create = ParseCreateLobby(body.value());
            if (!create.ok()) return Error(create.error());
            auto lobby = lobby_.Create(player, create.value());
            if (!lobby.ok()) return Error(lobby.error());
            return Json(201, LobbyJson(lobby.value(), true));
        }
        if (parts.size() == 3 && parts[2] == "query") {
            if (m != "POST") return wrongMethod();
            // The query's empty body counts as {}, unlike create and join-by-code, where it is a
            // 400.
            auto body = ParseObject(request.body, true);
            if (!body.ok()) return Error(body.error());
            auto query = ParseQuery(body.value());
            if (!query.ok()) return Error(query.error());
            auto page = lobby_.Query(player, query.value());
            if (!page.ok()) return Error(page.error());
            // The page is appended straight into the body text instead of building one JSON tree
            // first; the status keeps its default of 200.
            ApiResponse r;
            r.body = "{\"continuationToken\":";
            if (page.value().continuationToken.empty()) r.body += "null";
            else r.body += "\"" + page.value().continuationToken + "\"";  // base64url: nothing to escape
            r.body += ",\"results\":[";
            for (size_t i = 0; i < page.value().results.size(); ++i) {
                // A comma goes before every result but the first, so two results give [a,b] and
                // none gives [].
                if (i) r.body += ',';
                AppendLobbyJson(r.body, page.value().results[i], false);
            }
            r.body += "]}";
            return r;
        }
        if (parts.size() == 3 && parts[2] == "join-by-code") {
            if (m != "POST") return wrongMethod();
            auto body = ParseObject(request.body, false);
            if (!body.ok()) return Error(body.error());
            const json& j = body.value();
            if (!j.contains("lobbyCode") || !j["lobbyCode"].is_string()) return Error(Invalid("lobbyCode must be a string"));
            auto lobby = lobby_.JoinByCode(player, j["lobbyCode"].get<std::string>());
            if (!lobby.ok()) return Error(lobby.error());
            return Json(200, LobbyJson(lobby.value(), true));
        }
        // With exactly three segments a malformed id reads as a missing lobby, so /v1/lobbies/abc
        // is "lobby not found" while /v1/lobbies/abc/join is "no such route".
        if (parts.size() < 3 || !IsHexId(parts[2])) return parts.size() == 3 ? Error(LobbyNotFound()) : unknown();
        const std::string id(parts[2]);
        if (parts.size() == 3) {
            if (m == "GET") {
                auto lobby = lobby_.Get(player, id);
                if (!lobby.ok()) return Error(lobby.error());
                // The flag follows the caller's membership here; create and the joins pass true
                // because the caller has just entered, and query results pass false.
                return Json(200, LobbyJson(lobby.value(), lobby.value().IsMember(player)));
            }
            if (m == "DELETE") {
                auto done = lobby_.Delete(player, id);
                return done.ok() ? NoContent() : Error(done.error());
            }
            return wrongMethod();
        }
        if (parts.size() == 4 && (parts[3] == "join" || parts[3] == "heartbeat")) {
            if (m != "POST") return wrongMethod();
            if (parts[3] == "heartbeat") {
                auto done = lobby_.Heartbeat(player, id);
                return done.ok() ? NoContent() : Error(done.error());
            }
            auto lobby = lobby_.Join(player, id);
            if (!lobby.ok()) return Error(lobby.error());
            return Json(200, LobbyJson(lobby.value(), true));
        }
        if (parts.size() == 5 && parts[3] == "players") {
            if (m != "DELETE") return wrongMethod();
            // Caller and target are both handed over, since the router makes no permission check
            // of its own. The target id is passed without a format check.
            auto done = lobby_.RemovePlayer(player, id, std::string(parts[4]));
            return done.ok() ? NoContent() : Error(done.error());
        }
        return unknown();
    }();
    r.playerId = player;
    return r;
}

}  // namespace services
