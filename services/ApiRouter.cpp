/*
 * Turns a parsed HTTP request into a JSON answer by walking a fixed table of routes. Handle wraps
 * Dispatch and turns exceptions into error answers; Dispatch finds the route, verifies the token,
 * charges the player's rate limit, checks ids and body, and only then runs the handler with a
 * Call. Handlers pass the work to the lobby or relay service and report a failure through its
 * reason, which also decides the HTTP status. Joins by code go through CodeGuess, which slows down
 * callers whose codes find nothing. The table is built once in the constructor and only read
 * afterwards.
 */
#include "services/ApiRouter.h"

#include <string_view>

#include <nlohmann/json.hpp>

#include "net/relay-protocol/Crypto.h"
#include "services/LobbyJson.h"

namespace services {

using nlohmann::json;

namespace {

// Cuts a path at its slashes and drops empty segments, so "/v1//lobbies/" and "/v1/lobbies" both
// give "v1" and "lobbies". The parts are views into path, which must outlive them.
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
    // With the replace handler, text that is not valid UTF-8 gets replacement characters; the
    // default handler would throw. The -1 keeps the JSON on one line.
    r.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    return r;
}

ApiResponse NoContent() {
    ApiResponse r;
    r.status = 204;
    return r;
}

// A failed service call as an answer.
template <class T>
ApiResponse Failed(const Result<T>& failure) {
    return ApiRouter::ErrorAnswer(ApiError::Of(failure));
}
ApiResponse Refused(Error error) { return Failed(Result<void>(std::move(error))); }

// A fresh token for the player and when it runs out.
json TokenAnswer(const TokenSigner& signer, const std::string& playerId, int64_t now, int64_t ttl) {
    // Both now and ttl are in seconds, so callers divide nowMs_() by 1000: issued at 5000 with a
    // ttl of 3600, the token expires at 8600.
    return json{{"playerId", playerId},
                {"token", signer.IssueToken(playerId, now, ttl)},
                {"expiresAt", now + ttl},
                {"expiresIn", ttl}};
}

// The token of an "Authorization: Bearer <token>" header; the scheme is case-insensitive.
std::optional<std::string_view> BearerToken(std::string_view header) {
    constexpr std::string_view kScheme = "bearer";
    // A header no longer than the scheme name is turned away first, which keeps the read at index
    // 6 in range. That character must be a blank, so "Bearerabc" does not pass.
    if (header.size() <= kScheme.size() || (header[kScheme.size()] != ' ' && header[kScheme.size()] != '\t'))
        return std::nullopt;
    // Setting bit 0x20 lowers an ASCII capital: 'B' is 0x42 and becomes 0x62, 'b'.
    for (size_t i = 0; i < kScheme.size(); ++i)
        if ((header[i] | 0x20) != kScheme[i]) return std::nullopt;
    header.remove_prefix(kScheme.size());
    while (!header.empty() && (header.front() == ' ' || header.front() == '\t')) header.remove_prefix(1);
    while (!header.empty() && (header.back() == ' ' || header.back() == '\t')) header.remove_suffix(1);
    if (header.empty()) return std::nullopt;
    return header;
}

}  // namespace

/// What a request's body must be before its handler runs.
enum class BodySchema {
    None,           ///< ignored
    Object,         ///< a JSON object
    ObjectOrEmpty,  ///< a JSON object; an empty body counts as {} (every field optional)
};

/// A field the body must have, with its JSON type.
struct RequiredField {
    const char* name;
    bool integer;  ///< false: a string
};

/// What a handler receives: the request, who sent it, the path's {…} segments in order and the checked body.
struct ApiRouter::Call {
    const ApiRequest& request;
    std::string player;
    std::vector<std::string> params;
    json body;
};

struct ApiRouter::Route {
    std::string method;
    std::string pattern;  ///< "/v1/lobbies/{lobby}/join": {lobby} and {allocation} must be ids, {player} anything
    bool signedIn;
    BodySchema body;
    std::vector<RequiredField> required;
    std::function<ApiResponse(Call&)> handler;
    std::vector<std::string_view> parts{};  ///< pattern split into segments, filled by the constructor

    /// True when path fits the pattern; fills params with the {…} segments
    bool Matches(const std::vector<std::string_view>& path, std::vector<std::string>& params) const {
        // Equal counts mean that a placeholder stands for exactly one segment, and since Split
        // drops empty ones, it is never empty.
        if (path.size() != parts.size()) return false;
        params.clear();
        for (size_t i = 0; i < parts.size(); ++i) {
            if (parts[i].starts_with('{')) params.emplace_back(path[i]);
            else if (parts[i] != path[i]) return false;
        }
        return true;
    }
};

// The limiters and back-offs take separate names in the same storage, so a player's requests and
// wrong codes are counted apart. The handlers capture this, so the router must stay at its address
// while they can run.
ApiRouter::ApiRouter(LobbyService& lobby, RelayService& relay, const TokenSigner& signer, Storage& storage,
                     ApiSettings settings, std::function<int64_t()> nowMs)
    : lobby_(lobby), relay_(relay), signer_(signer), settings_(settings), nowMs_(std::move(nowMs)),
      players_(storage, "requests", settings.rateBurst, settings.ratePerSecond),
      signIns_(storage, "sign-ins", settings.signInBurst, settings.signInPerSecond),
      playerGuesses_(storage, "guesses-player", {.freeFailures = settings.codeFailuresPerPlayer}),
      addressGuesses_(storage, "guesses-address", {.freeFailures = settings.codeFailuresPerAddress}) {
    using B = BodySchema;
    // Literal paths come before patterns that would also match them (/v1/lobbies/query before /v1/lobbies/{lobby}).
    routes_ = {
        {"GET", "/v1/health", false, B::None, {}, [](Call&) { return Json(200, json{{"status", "ok"}}); }},
        {"POST", "/v1/auth/anonymous", false, B::ObjectOrEmpty, {}, [this](Call& c) { return SignIn(c); }},
        {"POST", "/v1/auth/refresh", true, B::None, {},
         [this](Call& c) { return Json(200, TokenAnswer(signer_, c.player, nowMs_() / 1000, settings_.tokenTtlSeconds)); }},
        {"GET", "/v1/players/me/lobbies", true, B::None, {},
         [this](Call& c) { return Json(200, json{{"lobbies", lobby_.Joined(c.player)}}); }},
        {"POST", "/v1/relay/allocations", true, B::Object, {{"maxConnections", true}},
         [this](Call& c) {
             // Dispatch has already made sure that this is an integer. A value above the signed
             // 64-bit range turns negative here, as 18446744073709551615 becomes -1, and the range
             // check below refuses it; what passes also fits an int.
             int64_t n = c.body["maxConnections"].get<int64_t>();
             if (n < 1 || n > 100000) return Refused(Invalid("maxConnections out of range"));
             auto grant = relay_.CreateAllocation(c.player, static_cast<int>(n));
             if (!grant.ok()) return Failed(grant);
             return Json(201, GrantJson(grant.value(), true));
         }},
        {"GET", "/v1/relay/allocations/{allocation}/join-code", true, B::None, {},
         [this](Call& c) {
             auto code = relay_.JoinCode(c.player, c.params[0]);
             if (!code.ok()) return Failed(code);
             return Json(200, json{{"joinCode", code.value()}});
         }},
        {"POST", "/v1/relay/join", true, B::Object, {{"joinCode", false}},
         [this](Call& c) {
             return CodeGuess(c, [&] {
                 auto grant = relay_.Join(c.player, c.body["joinCode"].get<std::string>());
                 if (!grant.ok()) return Failed(grant);
                 return Json(200, GrantJson(grant.value(), false));
             });
         }},
        {"POST", "/v1/lobbies", true, B::Object, {},
         [this](Call& c) {
             auto create = ParseCreateLobby(c.body);
             if (!create.ok()) return Failed(create);
             auto lobby = lobby_.Create(c.player, create.value());
             if (!lobby.ok()) return Failed(lobby);
             return Json(201, LobbyJson(lobby.value(), true));
         }},
        {"POST", "/v1/lobbies/query", true, B::ObjectOrEmpty, {},
         [this](Call& c) {
             auto query = ParseQuery(c.body);
             if (!query.ok()) return Failed(query);
             auto page = lobby_.Query(c.player, query.value());
             if (!page.ok()) return Failed(page);
             ApiResponse r;
             // The page is written straight into the body, with commas only between entries: two
             // lobbies and an empty token give {"continuationToken":null,"results":[A,B]}. The
             // status stays at the default 200.
             r.body = "{\"continuationToken\":";
             if (page.value().continuationToken.empty()) r.body += "null";
             else r.body += "\"" + page.value().continuationToken + "\"";  // base64url: nothing to escape
             r.body += ",\"results\":[";
             for (size_t i = 0; i < page.value().results.size(); ++i) {
                 if (i) r.body += ',';
                 AppendLobbyJson(r.body, page.value().results[i], false);
             }
             r.body += "]}";
             return r;
         }},
        {"POST", "/v1/lobbies/join-by-code", true, B::Object, {{"lobbyCode", false}},
         [this](Call& c) {
             return CodeGuess(c, [&] {
                 auto lobby = lobby_.JoinByCode(c.player, c.body["lobbyCode"].get<std::string>());
                 if (!lobby.ok()) return Failed(lobby);
                 return Json(200, LobbyJson(lobby.value(), true));
             });
         }},
        {"GET", "/v1/lobbies/{lobby}", true, B::None, {},
         [this](Call& c) {
             auto lobby = lobby_.Get(c.player, c.params[0]);
             if (!lobby.ok()) return Failed(lobby);
             return Json(200, LobbyJson(lobby.value(), lobby.value().IsMember(c.player)));
         }},
        {"DELETE", "/v1/lobbies/{lobby}", true, B::None, {},
         [this](Call& c) {
             auto done = lobby_.Delete(c.player, c.params[0]);
             return done.ok() ? NoContent() : Failed(done);
         }},
        {"POST", "/v1/lobbies/{lobby}/join", true, B::None, {},
         [this](Call& c) {
             auto lobby = lobby_.Join(c.player, c.params[0]);
             if (!lobby.ok()) return Failed(lobby);
             return Json(200, LobbyJson(lobby.value(), true));
         }},
        {"POST", "/v1/lobbies/{lobby}/heartbeat", true, B::None, {},
         [this](Call& c) {
             auto done = lobby_.Heartbeat(c.player, c.params[0]);
             return done.ok() ? NoContent() : Failed(done);
         }},
        {"DELETE", "/v1/lobbies/{lobby}/players/{player}", true, B::None, {},
         [this](Call& c) {
             auto done = lobby_.RemovePlayer(c.player, c.params[0], c.params[1]);
             return done.ok() ? NoContent() : Failed(done);
         }},
    };
    // Split returns views into pattern, so this waits until the routes sit in their final place in
    // routes_. Adding or moving routes later could leave the views dangling.
    for (auto& r : routes_) r.parts = Split(r.pattern);
}

// Defined here because destroying routes_ needs the complete Route, which the header only
// declares.
ApiRouter::~ApiRouter() = default;

ApiResponse ApiRouter::ErrorAnswer(const ApiError& error) {
    ApiResponse r = Json(error.status, json{{"status", error.status}, {"reason", error.reason}, {"message", error.message}});
    if (error.status == 401) r.headers.emplace_back("WWW-Authenticate", "Bearer");
    return r;
}

ApiResponse ApiRouter::Handle(const ApiRequest& request) {
    try {
        return Dispatch(request);
    } catch (const StorageUnavailable& e) {
        ApiResponse r = ErrorAnswer({503, kReasonUnavailable, std::string("storage unavailable (") + e.what() +
                                                                  "); nothing was confirmed, retry shortly"});
        r.headers.emplace_back("Retry-After", "1");
        return r;
    } catch (const std::exception&) {
        return ErrorAnswer({500, kReasonInternal, "internal error"});
    }
}

ApiResponse ApiRouter::SignIn(Call& c) {
    // There is no player yet to charge, so the limit goes by address. It comes before the
    // credential check, so failed attempts use it up too.
    if (!signIns_.Allow(c.request.remote, nowMs_()))
        return ErrorAnswer({429, kReasonRateLimited, "too many sign-ins; retry later"});
    std::string playerId;
    const json& j = c.body;
    // A missing or null credential asks for a new player; one of the wrong type is an error and
    // does not quietly create another player.
    if (j.contains("credential") && !j["credential"].is_null()) {
        if (!j["credential"].is_string()) return Refused(Invalid("credential must be a string"));
        auto id = signer_.VerifyCredential(j["credential"].get<std::string>());
        if (!id) return Refused({"credential not recognised", kReasonUnauthorized});
        playerId = *id;
    } else {
        playerId = TokenSigner::NewPlayerId();
    }
    json answer = TokenAnswer(signer_, playerId, nowMs_() / 1000, settings_.tokenTtlSeconds);
    answer["credential"] = signer_.Credential(playerId);
    return Json(200, answer);
}

// Checks both back-offs first and runs attempt only when neither is waiting. A refusal during the
// wait is not itself counted, a success clears nothing, and an exception from attempt passes
// through uncounted.
ApiResponse ApiRouter::CodeGuess(Call& c, const std::function<ApiResponse()>& attempt) {
    const int64_t now = nowMs_();
    const int64_t wait = std::max(playerGuesses_.WaitMs(c.player, now), addressGuesses_.WaitMs(c.request.remote, now));
    if (wait > 0) {
        ApiResponse r = ErrorAnswer({429, kReasonRateLimited, "too many wrong codes; retry later"});
        // Rounded up to whole seconds, so that a client obeying it does not return early: 1 ms
        // gives 1, 1500 ms gives 2.
        r.headers.emplace_back("Retry-After", std::to_string((wait + 999) / 1000));
        return r;
    }
    ApiResponse answer = attempt();
    // Only a 404 counts as a wrong guess; a full lobby, for one, answers 409 and leaves the
    // counters alone.
    if (answer.status == 404) {
        playerGuesses_.Failed(c.player, now);
        addressGuesses_.Failed(c.request.remote, now);
    }
    return answer;
}

ApiResponse ApiRouter::Dispatch(const ApiRequest& request) {
    const auto path = Split(request.path);
    // The first pattern that fits the path decides; the method then picks among the routes of that pattern.
    const Route* chosen = nullptr;
    const std::string* pattern = nullptr;
    std::vector<std::string> params;
    std::string allowed;
    for (const Route& r : routes_) {
        // Once a pattern is chosen, others are passed over even if they fit. GET /v1/lobbies/query
        // stops at the literal query row and gets 405 with Allow: POST; it does not fall through
        // to {lobby}.
        if ((pattern && r.pattern != *pattern) || !r.Matches(path, params)) continue;
        pattern = &r.pattern;
        allowed += allowed.empty() ? r.method : ", " + r.method;
        if (r.method == request.method) {
            chosen = &r;
            break;
        }
    }
    if (!pattern) return ErrorAnswer({404, kReasonUnknownRoute, "no such route"});
    if (!chosen) {
        ApiResponse r = ErrorAnswer({405, kReasonUnknownRoute, "method not allowed on this route"});
        r.headers.emplace_back("Allow", allowed);
        return r;
    }
    chosen->Matches(path, params);

    Call call{request, {}, std::move(params), json::object()};
    if (chosen->signedIn) {
        auto token = BearerToken(request.authorization);
        if (!token) return ErrorAnswer({401, kReasonUnauthorized, "sign in first: missing bearer token"});
        auto claims = signer_.VerifyToken(std::string(*token), nowMs_() / 1000);
        if (!claims) return ErrorAnswer({401, kReasonUnauthorized, "token expired or not valid"});
        call.player = claims->playerId;
        // Charged before ids and body are checked, so malformed requests use up the allowance as
        // well.
        if (!players_.Allow(call.player, nowMs_())) {
            ApiResponse r = ErrorAnswer({429, kReasonRateLimited, "too many requests; retry later"});
            r.headers.emplace_back("Retry-After", "1");
            r.playerId = call.player;
            return r;
        }
    }
    // The lambda gives the checks and the handler one common exit, so whichever of them answers,
    // the player id is added once below for the access log.
    auto answer = [&]() -> ApiResponse {
        for (size_t i = 0; i < chosen->parts.size(); ++i) {
            std::string_view part = chosen->parts[i];
            // A malformed id answers just like an unknown one and never reaches the service. A
            // {player} segment is passed on as it is.
            if (part == "{lobby}" && !crypto::IsHexId(path[i])) return Refused(LobbyNotFound());
            if (part == "{allocation}" && !crypto::IsHexId(path[i]))
                return Refused({"allocation not found", kReasonAllocationNotFound});
        }
        // An empty body for ObjectOrEmpty keeps the {} set when call was made, whereas Object
        // needs real JSON: there an empty body fails to parse and gives 400.
        if (chosen->body != BodySchema::None && !(request.body.empty() && chosen->body == BodySchema::ObjectOrEmpty)) {
            // The false turns parse errors into a discarded value instead of an exception, which
            // Handle would report as 500.
            call.body = json::parse(request.body, nullptr, false);
            if (call.body.is_discarded()) return Refused(Invalid("body is not valid JSON"));
            if (!call.body.is_object()) return Refused(Invalid("body must be a JSON object"));
            for (const RequiredField& f : chosen->required) {
                auto it = call.body.find(f.name);
                // Handlers read these fields without checking again. An integer must be written as
                // one: 4 fits, 4.0 does not.
                bool fits = it != call.body.end() && (f.integer ? it->is_number_integer() : it->is_string());
                if (!fits)
                    return Refused(Invalid(std::string(f.name) + (f.integer ? " must be an integer" : " must be a string")));
            }
        }
        return chosen->handler(call);
    }();
    answer.playerId = call.player;
    return answer;
}

}  // namespace services
