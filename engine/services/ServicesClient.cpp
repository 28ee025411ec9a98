/*
 * Talks JSON over HTTP to the game services for sign-in, relay allocations and lobbies. A public
 * call builds a path and body and hands them to a worker, where State::Authorized supplies the
 * token, State::Exchange does the HTTP, and a reader function turns the answer into the game's
 * types. Workers share the State through a shared_ptr, so it outlives the client while calls are
 * still ending. One mutex guards the identity and token, another the list of exchanges under way.
 * SignInAnonymously must have succeeded before a call that needs the token.
 */
#include "engine/services/ServicesClient.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <limits>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <type_traits>

#include "engine/services/Http.h"
#include <nlohmann/json.hpp>

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/core/WorldLocal.h"
#include "engine/services/CredentialStore.h"

namespace engine::services {

using nlohmann::json;

namespace {

// Guards the defaults, which may be set and copied from different threads.
std::mutex defaultsMutex;
ServicesOptions defaults;

// Wall-clock time, used for token expiry; call deadlines use the steady clock instead, so a clock
// change cannot stretch them.
int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Percent-encodes one path segment.
std::string EncodePart(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because a negative char would be invalid for isalnum and would index the hex table
    // out of bounds. A slash, byte 0x2F, becomes %2F, so an id cannot add path segments of its
    // own.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The host part of "scheme://host:port/..."
std::string HostOf(const std::string& url) {
    size_t start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    size_t end = url.find_first_of("/?#", start);
    std::string hostPort = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An IPv6 host is bracketed because it contains colons itself: "[::1]:8080" gives "::1".
    if (!hostPort.empty() && hostPort[0] == '[') return hostPort.substr(1, hostPort.find(']') - 1);
    // Cuts at the last colon, so "localhost:8080" gives "localhost"; without a colon, rfind
    // returns npos and the whole text is kept.
    return hostPort.substr(0, hostPort.rfind(':'));
}

const char* FieldName(QueryFilterField f) {
    switch (f) {
        case QueryFilterField::AvailableSlots: return "AvailableSlots";
        case QueryFilterField::MaxPlayers: return "MaxPlayers";
        case QueryFilterField::Name: return "Name";
    }
    return "";
}

const char* OpName(QueryFilterOp op) {
    // Indexed by the enum's numeric value, so the order here has to match the order of
    // QueryFilterOp.
    static const char* names[] = {"EQ", "NE", "LT", "LE", "GT", "GE", "CONTAINS"};
    return names[static_cast<int>(op)];
}

// Reads a service answer defensively: a value of the wrong type reads as empty instead of throwing.
std::string Str(const json& j, const char* key) {
    // On a value that is not an object, find returns end(), so an answer of an unexpected shape
    // also reads as empty.
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}
int64_t Int(const json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

// A number the game stores in a narrower type. Outside [lo, hi] the whole answer is refused: a hostile or broken
// server must not get a port 65537 read as 1 or a connection id 2^32+1 read as 1.
struct Ranged {
    // Stays set once any field fails, so one Ranged can read several fields and be checked once at
    // the end.
    bool bad = false;
    int64_t operator()(const json& j, const char* key, int64_t lo, int64_t hi) {
        auto it = j.find(key);
        if (it == j.end() || !it->is_number()) return 0;  // absent or mistyped reads as empty, as every field
        // Large unsigned values are compared before the conversion to int64_t, which would turn
        // them negative. Fractional numbers are refused as well, even when they lie within the
        // range.
        if (it->is_number_float() || (it->is_number_unsigned() && it->get<uint64_t>() > uint64_t(hi))) {
            bad = true;
            return 0;
        }
        int64_t v = it->get<int64_t>();
        if (v < lo || v > hi) {
            bad = true;
            return 0;
        }
        return v;
    }
};
constexpr int64_t kIntMax = std::numeric_limits<int>::max();
constexpr int64_t kUint32Max = std::numeric_limits<uint32_t>::max();
/// Longest token lifetime taken from a server (ten years); far below what NowSeconds() + it could overflow
constexpr int64_t kMaxExpiresIn = int64_t(10) * 365 * 24 * 3600;
const char* const kOutOfRange = "the services sent a value out of range";
bool Bool(const json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_boolean() && it->get<bool>();
}

// Builds a Lobby from one JSON object. Missing or mistyped fields stay empty, while a number out
// of range refuses the whole lobby. Players and data entries that are not objects are skipped.
Result<Lobby> ReadLobby(const json& j) {
    Lobby l;
    Ranged ranged;
    l.Id = Str(j, "id");
    l.LobbyCode = Str(j, "lobbyCode");
    l.Name = Str(j, "name");
    l.MaxPlayers = static_cast<int>(ranged(j, "maxPlayers", 0, kIntMax));
    l.AvailableSlots = static_cast<int>(ranged(j, "availableSlots", 0, kIntMax));
    if (ranged.bad) return Error(kOutOfRange);
    l.IsPrivate = Bool(j, "isPrivate");
    l.HostId = Str(j, "hostId");
    if (auto p = j.find("players"); p != j.end() && p->is_array())
        for (const auto& player : *p)
            if (player.is_object()) l.Players.push_back({Str(player, "id")});
    // Any visibility other than "member", including a missing one, reads as public.
    if (auto d = j.find("data"); d != j.end() && d->is_object())
        for (auto it = d->begin(); it != d->end(); ++it)
            if (it->is_object())
                l.Data[it.key()] = DataObject(Str(*it, "visibility") == "member" ? DataVisibility::Member
                                                                                  : DataVisibility::Public,
                                              Str(*it, "value"));
    return l;
}

// Builds an Allocation, decoding the key from text to bytes. Unlike ReadLobby it also insists on
// the fields a connection needs, so a caller never receives a half-filled allocation.
Result<Allocation> ReadAllocation(const json& j, const std::string& apiHost) {
    Allocation a;
    a.AllocationId = Str(j, "allocationId");
    Ranged ranged;
    if (auto r = j.find("relay"); r != j.end() && r->is_object()) {
        a.Relay.Host = Str(*r, "host");
        a.Relay.Port = static_cast<uint16_t>(ranged(*r, "port", 0, 65535));
    }
    // A relay that binds every address cannot name itself; it is then on the API's host.
    if (a.Relay.Host.empty() || a.Relay.Host == "0.0.0.0" || a.Relay.Host == "::") a.Relay.Host = apiHost;
    a.ConnectionId = static_cast<uint32_t>(ranged(j, "connectionId", 0, kUint32Max));
    a.HostConnectionId = static_cast<uint32_t>(ranged(j, "hostConnectionId", 0, kUint32Max));
    a.MaxConnections = static_cast<int>(ranged(j, "maxConnections", 0, kIntMax));
    if (ranged.bad) return Error(kOutOfRange);
    a.IsHost = Bool(j, "isHost");
    std::string key = Str(j, "key");
    // base64url without padding
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    // Each character adds 6 bits at the bottom and a byte is taken whenever 8 are waiting. Old
    // bits run off the top of the 32-bit value harmlessly, since at most 13 are ever needed.
    uint32_t acc = 0;
    int bits = 0;
    for (char c : key) {
        size_t v = alphabet.find(c);
        if (v == std::string::npos) return Error("relay answer carries a malformed key");
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            a.Key.push_back(static_cast<uint8_t>((acc >> bits) & 0xFF));
        }
    }
    // A 32-byte key arrives as 43 characters: 258 bits, of which the last 2 are left over and
    // dropped. Zero counts as missing for the port and the connection id, because absent numbers
    // read as 0.
    if (a.AllocationId.empty() || a.Relay.Port == 0 || a.Key.size() != 32 || a.ConnectionId == 0)
        return Error("relay answer is incomplete");
    return a;
}

/// Largest answer read from the services (a page of rooms is capped far below this)
constexpr size_t kMaxAnswerBytes = 4 * 1024 * 1024;

// Stops a client's exchange once its total time is up (stop() is the library's thread-safe way to end a call).
class Watchdog {
public:
    // Starts the timer thread at once. The client is held by reference, so it must outlive this
    // object; Exchange declares the client first for that reason.
    Watchdog(httplib::Client& client, double seconds)
        : thread_([this, &client, seconds] {
              std::unique_lock lock(mutex_);
              auto limit = std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
              // The predicate covers both a spurious wake-up and a call that finished before this
              // thread began to wait, when the notification would have been missed.
              if (!wake_.wait_for(lock, limit, [this] { return done_; })) {
                  // Set under the mutex and before stop(), so Fired() cannot miss a deadline that
                  // ended the call.
                  fired_ = true;
                  client.stop();
              }
          }) {}
    // Wakes the thread before joining; a join alone would wait out the full limit after a quick
    // answer.
    ~Watchdog() {
        Finish();
        thread_.join();
    }
    /// Ends the watch; true when the deadline had already passed
    bool Fired() {
        // Finishing first settles the result: once done_ is set, a timer that has not fired no
        // longer will.
        Finish();
        std::lock_guard lock(mutex_);
        return fired_;
    }

private:
    void Finish() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
    }
    // The thread is declared last because it starts during construction and uses the members above
    // it, which must already be initialised.
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false, fired_ = false;
    std::thread thread_;
};

}  // namespace

// Everything a call needs on a worker thread. Workers hold it by shared_ptr, so it stays valid
// after the ServicesClient is gone. Network exchanges run with neither mutex held, so other calls
// can go on meanwhile.
struct ServicesClient::State {
    /// When a call must have ended at the latest, besides the options' own deadline
    using Deadline = std::optional<std::chrono::steady_clock::time_point>;

    // Filled in by the ServicesClient constructor before any call starts and not changed after
    // that, so workers read it without a lock.
    ServicesOptions options;
    std::string apiHost;
    // Guards the identity, token, expiry and credential fields below.
    mutable std::mutex mutex;
    std::string playerId, token, credential;
    int64_t tokenExpiresAt = 0;
    bool credentialLoaded = false;
    // Exchanges under way, so the client's end can cut them short instead of waiting out their deadlines.
    mutable std::mutex flightMutex;
    // Raw pointers to clients owned by running Exchange calls. Each call takes its own out under
    // flightMutex before its client is destroyed.
    mutable std::vector<httplib::Client*> inFlight;
    bool closing = false;

    // Refuses new exchanges and stops the running ones. Holding the lock throughout keeps the
    // listed clients alive while stop() is called on them.
    void Close() {
        std::lock_guard lock(flightMutex);
        closing = true;
        for (auto* c : inFlight) c->stop();
    }

    /// A client whose every wait ends within `limitSeconds`.
    std::unique_ptr<httplib::Client> NewClient(double limitSeconds) const {
        // A fresh client for each exchange means that stopping one call does not touch another.
        auto c = std::make_unique<httplib::Client>(options.url);
        c->set_tcp_nodelay(true);
        // Caps each single wait by the time left: with a 10 s option and 3 s remaining, the
        // timeout is 3 s.
        auto ms = [limitSeconds](double s) {
            return std::chrono::milliseconds(static_cast<int64_t>(std::min(s, limitSeconds) * 1000));
        };
        c->set_connection_timeout(ms(options.connectTimeoutSeconds));
        c->set_read_timeout(ms(options.requestTimeoutSeconds));
        c->set_write_timeout(ms(options.requestTimeoutSeconds));
        if (!options.caFile.empty()) c->set_ca_cert_path(options.caFile.c_str());
        return c;
    }

    /// One HTTP exchange; the body of a 2xx answer, or the service's error. It ends within the options' deadline,
    /// or by `until` when that comes first.
    Result<json> Exchange(const std::string& method, const std::string& path, const json* body, const std::string& bearer,
                          Deadline until = std::nullopt) const {
        // The options allow for connecting plus answering; a caller's deadline can shorten that
        // but not extend it.
        double limit = options.connectTimeoutSeconds + options.requestTimeoutSeconds;
        if (until) limit = std::min(limit, std::chrono::duration<double>(*until - std::chrono::steady_clock::now()).count());
        // The deadline may already have passed, for example when a sign-in used up the time before
        // the real call.
        if (limit <= 0) return Error("the services at " + options.url + " did not answer in time");
        auto client = NewClient(limit);
        httplib::Request req;
        req.method = method;
        req.path = path;
        if (!bearer.empty()) req.headers.emplace("Authorization", "Bearer " + bearer);
        // Every method but GET sends a JSON body, with an empty object standing in when the caller
        // gave none; this includes DELETE.
        if (method != "GET") {
            req.body = body ? body->dump() : std::string("{}");
            req.headers.emplace("Content-Type", "application/json");
        }
        // An answer larger than any the services give is cut off instead of filling memory.
        std::string answerText;
        bool tooLarge = false;
        // Returning false makes the library abort the transfer. The assignment inside the return
        // records why, so the failure can be told apart from a lost connection.
        req.content_receiver = [&](const char* data, size_t size, uint64_t, uint64_t) {
            if (answerText.size() + size > kMaxAnswerBytes) return !(tooLarge = true);
            answerText.append(data, size);
            return true;
        };
        httplib::Response res;
        httplib::Error error = httplib::Error::Success;
        bool sent;
        bool late;
        {
            // Checking and registering under one lock leaves no gap: Close either sees this client
            // in the list or has already set closing.
            std::lock_guard lock(flightMutex);
            if (closing) return Error("the services client has closed");
            inFlight.push_back(client.get());
        }
        {
            // The library renews its read timeout with every byte; a server trickling one byte at a time would
            // hold the call for ever. The watchdog ends the exchange at one total deadline instead.
            Watchdog watchdog(*client, limit);
            // Declared after the watchdog and so destroyed first; it affects the signal mask of
            // this thread, the one that does the sending.
            SigpipeHeldBack quiet;
            sent = client->send(req, res, error);
            // Asked before the watchdog goes out of scope, since its answer is needed below.
            late = watchdog.Fired();
        }
        {
            // The pointer leaves the list on every outcome, before the client is destroyed at the
            // end of this function.
            std::lock_guard lock(flightMutex);
            std::erase(inFlight, client.get());
            if (closing) return Error("the services client has closed");
        }
        // The deadline and the size limit both cut the transfer short, so they are tested before
        // the general failure, which would hide the real cause.
        if (late) return Error("the services at " + options.url + " did not answer in time");
        if (tooLarge) return Error("the services sent an answer too large to read");
        if (!sent) return Error("cannot reach the services at " + options.url + ": " + httplib::to_string(error));
        // An empty body counts as an empty object, so a 2xx answer without content is a success.
        // Malformed JSON gives a discarded value, which is an error only for a 2xx status;
        // otherwise the HTTP status is reported.
        json answer = answerText.empty() ? json::object() : json::parse(answerText, nullptr, false);
        if (res.status >= 200 && res.status < 300) {
            if (answer.is_discarded()) return Error("the services sent an unreadable answer");
            return answer;
        }
        if (answer.is_object() && answer.contains("message") && answer["message"].is_string())
            return Error(answer["message"].get<std::string>(), static_cast<int>(Int(answer, "reason")));
        return Error("the services answered HTTP " + std::to_string(res.status));
    }

    // Gets a token for this installation's identity and saves whatever credential the services
    // hand back. The fields are updated together after the answer has been checked, so a failed
    // sign-in leaves the previous identity and token in place.
    Result<void> SignIn(Deadline until = std::nullopt) {
        // A local copy lets the exchange run without the mutex.
        std::string credential;
        {
            std::lock_guard lock(mutex);
            // Read from disk on the first sign-in, which runs on a worker, and kept in memory
            // afterwards. Finding none is remembered too.
            if (!credentialLoaded) {
                this->credential = CredentialStore(options.dataDir).Load(options.url);
                credentialLoaded = true;
            }
            credential = this->credential;
        }
        json body = json::object();
        if (!credential.empty()) body["credential"] = credential;
        Result<json> r = Exchange("POST", "/v1/auth/anonymous", &body, "", until);
        // Retried only when a credential was sent; without one, the second request would be the
        // same as the first.
        if (!r.ok() && r.reason == 16007 && !credential.empty()) {
            // These services do not know our credential (their secret changed): start a new identity there.
            json fresh = json::object();
            r = Exchange("POST", "/v1/auth/anonymous", &fresh, "", until);
        }
        if (!r.ok()) return Error(r.error, r.reason);
        const json& j = r.value();
        std::string id = Str(j, "playerId"), token = Str(j, "token"), newCredential = Str(j, "credential");
        if (id.empty() || token.empty()) return Error("the services sent an incomplete sign-in answer");
        Ranged ranged;
        // At least one second. An absent lifetime reads as 0 and becomes 1, which Authorized
        // already treats as stale because of its 30 s margin.
        const int64_t expiresIn = std::max<int64_t>(1, ranged(j, "expiresIn", 0, kMaxExpiresIn));
        if (ranged.bad) return Error(kOutOfRange);
        {
            std::lock_guard lock(mutex);
            playerId = id;
            this->token = token;
            tokenExpiresAt = NowSeconds() + expiresIn;
            // The file is written only when the credential differs from the one in memory, so
            // repeated sign-ins normally leave the disk alone.
            if (!newCredential.empty() && newCredential != this->credential) {
                this->credential = newCredential;
                // Signed in all the same; without the stored credential the next start is a new player.
                if (auto stored = CredentialStore(options.dataDir).Store(options.url, newCredential); !stored.ok())
                    LogError("Sign-in: " + stored.error + "; the next start signs in as a new player");
            }
        }
        return Ok();
    }

    /// A call that needs the token; signs in again once when the token has expired or was refused
    Result<json> Authorized(const std::string& method, const std::string& path, const json* body,
                            Deadline until = std::nullopt) {
        // Two tries at most. The first uses the token at hand, renewed beforehand if stale; the
        // second follows a refusal and renews it whatever its recorded expiry. Other errors return
        // at once without a retry.
        for (int attempt = 0; attempt < 2; ++attempt) {
            std::string token;
            bool stale;
            {
                std::lock_guard lock(mutex);
                // A first sign-in is left to the caller; here a token is renewed only for a player
                // who has signed in before.
                if (playerId.empty()) return Error("not signed in", 16007);
                token = this->token;
                // A margin of 30 s keeps a token from running out on the way: one with 20 s left
                // is renewed first.
                stale = NowSeconds() + 30 >= tokenExpiresAt;
            }
            if (stale || attempt == 1) {
                Result<void> s = SignIn(until);
                if (!s.ok()) return Error(s.error, s.reason);
                // SignIn has released the mutex by now, so taking it again here does not deadlock.
                std::lock_guard lock(mutex);
                token = this->token;
            }
            Result<json> r = Exchange(method, path, body, token, until);
            if (r.ok() || r.reason != 16007) return r;
        }
        return Error("the services refused the sign-in token", 16007);
    }
};

ServicesClient::ServicesClient(World& world, ServicesOptions options) : world_(world), state_(std::make_shared<State>()) {
    state_->options = std::move(options);
    state_->apiHost = HostOf(state_->options.url);
}

// Calls still running on workers end at once (failing) rather than at their deadlines: the game's exit waits for none.
ServicesClient::~ServicesClient() { state_->Close(); }

ServicesClient& ServicesClient::For(World& world) {
    // One client per World, created on first use with the defaults of that moment. Later changes
    // to the defaults do not reach a client that already exists.
    static WorldLocal<std::unique_ptr<ServicesClient>> clients;
    auto& slot = clients.get(world);
    if (!slot) slot = std::make_unique<ServicesClient>(world, DefaultOptions());
    return *slot;
}

void ServicesClient::SetDefaultOptions(ServicesOptions options) {
    std::lock_guard lock(defaultsMutex);
    defaults = std::move(options);
}

ServicesOptions ServicesClient::DefaultOptions() {
    std::lock_guard lock(defaultsMutex);
    return defaults;
}

const ServicesOptions& ServicesClient::options() const { return state_->options; }

bool ServicesClient::IsSignedIn() const {
    std::lock_guard lock(state_->mutex);
    // Stays true after the token expires, since Authorized renews it when a call needs one.
    return !state_->playerId.empty();
}

Result<std::string> ServicesClient::PlayerId() const {
    std::lock_guard lock(state_->mutex);
    if (state_->playerId.empty()) return Error("Player is not signed in", 16007);
    return state_->playerId;
}

// Checks that the services answer, without signing in; the body of the answer is ignored.
Task<Result<void>> ServicesClient::Initialize() {
    // The worker captures the shared state and not this client, which may be destroyed while the
    // call runs.
    auto s = state_;
    return RunOnWorker<Result<void>>(world_, [s]() -> Result<void> {
        Result<json> r = s->Exchange("GET", "/v1/health", nullptr, "");
        if (!r.ok()) return Error(r.error, r.reason);
        return Ok();
    });
}

Task<Result<void>> ServicesClient::SignInAnonymously() {
    auto s = state_;
    return RunOnWorker<Result<void>>(world_, [s] { return s->SignIn(); });
}

namespace {

// A call that needs the token, run on a worker: `method` on `path` (with `body` when there is one); `read` turns
// the services' answer into the call's result. A failed exchange is the call's error, with the services' reason.
template <class Read>
auto AuthorizedCall(World& world, std::shared_ptr<ServicesClient::State> s, std::string method, std::string path,
                    std::optional<json> body, Read read) {
    using R = std::invoke_result_t<Read&, const json&>;
    // Arguments are moved into the closure because the caller's frame is gone by the time the
    // worker runs.
    return RunOnWorker<R>(world, [s = std::move(s), method = std::move(method), path = std::move(path),
                                  body = std::move(body), read = std::move(read)]() -> R {
        // The pointer refers to the closure's own body, which lives as long as the call, including
        // a second attempt.
        Result<json> r = s->Authorized(method, path, body ? &*body : nullptr);
        if (!r.ok()) return Error(r.error, r.reason);
        return read(r.value());
    });
}

Result<void> NothingToRead(const json&) { return Ok(); }

std::string LobbyPath(const std::string& id) { return "/v1/lobbies/" + EncodePart(id); }

}  // namespace

Task<Result<Allocation>> ServicesClient::CreateAllocation(int maxConnections) {
    auto s = state_;
    // The reader captures the state for apiHost, which ReadAllocation needs when the relay gives
    // no usable address.
    return AuthorizedCall(world_, s, "POST", "/v1/relay/allocations", json{{"maxConnections", maxConnections}},
                          [s](const json& j) { return ReadAllocation(j, s->apiHost); });
}

Task<Result<std::string>> ServicesClient::GetJoinCode(std::string allocationId) {
    return AuthorizedCall(world_, state_, "GET", "/v1/relay/allocations/" + EncodePart(allocationId) + "/join-code",
                          std::nullopt, [](const json& j) -> Result<std::string> {
                              std::string code = Str(j, "joinCode");
                              // A missing or mistyped code also reads as empty, so a successful
                              // result carries some text.
                              if (code.empty()) return Error("the services sent no join code");
                              return code;
                          });
}

Task<Result<Allocation>> ServicesClient::JoinAllocation(std::string joinCode) {
    auto s = state_;
    return AuthorizedCall(world_, s, "POST", "/v1/relay/join", json{{"joinCode", joinCode}},
                          [s](const json& j) { return ReadAllocation(j, s->apiHost); });
}

Task<Result<Lobby>> ServicesClient::CreateLobby(std::string name, int maxPlayers, CreateLobbyOptions options) {
    // Built before the worker starts, from the caller's options, so the call keeps no reference to
    // them.
    json data = json::object();
    for (const auto& [key, v] : options.Data)
        data[key] = json{{"visibility", v.Visibility == DataVisibility::Member ? "member" : "public"}, {"value", v.Value}};
    json body{{"name", name}, {"maxPlayers", maxPlayers}, {"isPrivate", options.IsPrivate}, {"data", data}};
    return AuthorizedCall(world_, state_, "POST", "/v1/lobbies", std::move(body), ReadLobby);
}

Task<Result<QueryResponse>> ServicesClient::QueryLobbies(QueryLobbiesOptions options) {
    json filters = json::array();
    for (const auto& f : options.Filters)
        filters.push_back({{"field", FieldName(f.Field)}, {"op", OpName(f.Op)}, {"value", f.Value}});
    json order = json::array();
    // Creation time is the one sort field sent; an order entry contributes only its direction.
    for (const auto& o : options.Order) order.push_back({{"field", "Created"}, {"asc", o.Asc}});
    json body{{"count", options.Count}, {"sampleResults", options.SampleResults}, {"filters", filters}, {"order", order}};
    // Left out for the first page; later pages send back the token that came with the previous
    // answer.
    if (!options.ContinuationToken.empty()) body["continuationToken"] = options.ContinuationToken;
    return AuthorizedCall(world_, state_, "POST", "/v1/lobbies/query", std::move(body),
                          [](const json& j) -> Result<QueryResponse> {
                              QueryResponse page;
                              if (auto res = j.find("results"); res != j.end() && res->is_array())
                                  for (const auto& l : *res)
                                      if (l.is_object()) {
                                          Result<Lobby> lobby = ReadLobby(l);
                                          // One lobby with a number out of range fails the whole
                                          // page, whereas entries that are not objects are
                                          // skipped.
                                          if (!lobby.ok()) return Error(lobby.error);
                                          page.Results.push_back(std::move(lobby).value());
                                      }
                              // Empty when the answer carries no token.
                              page.ContinuationToken = Str(j, "continuationToken");
                              return page;
                          });
}

Task<Result<Lobby>> ServicesClient::GetLobby(std::string lobbyId) {
    return AuthorizedCall(world_, state_, "GET", LobbyPath(lobbyId), std::nullopt, ReadLobby);
}

Task<Result<Lobby>> ServicesClient::JoinLobbyById(std::string lobbyId) {
    return AuthorizedCall(world_, state_, "POST", LobbyPath(lobbyId) + "/join", json::object(), ReadLobby);
}

Task<Result<Lobby>> ServicesClient::JoinLobbyByCode(std::string lobbyCode) {
    return AuthorizedCall(world_, state_, "POST", "/v1/lobbies/join-by-code", json{{"lobbyCode", lobbyCode}}, ReadLobby);
}

Task<Result<void>> ServicesClient::SendHeartbeatPing(std::string lobbyId) {
    return AuthorizedCall(world_, state_, "POST", LobbyPath(lobbyId) + "/heartbeat", json::object(), NothingToRead);
}

Task<Result<void>> ServicesClient::DeleteLobby(std::string lobbyId) {
    return AuthorizedCall(world_, state_, "DELETE", LobbyPath(lobbyId), std::nullopt, NothingToRead);
}

// Runs on the calling thread and blocks it until the answer or the deadline, unlike DeleteLobby,
// which uses a worker.
Result<void> ServicesClient::DeleteLobbyNow(const std::string& lobbyId, double withinSeconds) {
    // A negative time counts as 0, for which Exchange reports a timeout without sending anything.
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(std::max(withinSeconds, 0.0)));
    // The one deadline covers a token renewal and a retry as well, so together they cannot exceed
    // the time given.
    Result<json> r = state_->Authorized("DELETE", LobbyPath(lobbyId), nullptr, until);
    if (!r.ok()) return Error(r.error, r.reason);
    return Ok();
}

Task<Result<void>> ServicesClient::RemovePlayer(std::string lobbyId, std::string playerId) {
    // Both ids are encoded separately, so a slash inside either cannot change which resource is
    // deleted.
    return AuthorizedCall(world_, state_, "DELETE", LobbyPath(lobbyId) + "/players/" + EncodePart(playerId),
                          std::nullopt, NothingToRead);
}

Task<Result<std::vector<std::string>>> ServicesClient::GetJoinedLobbies() {
    return AuthorizedCall(world_, state_, "GET", "/v1/players/me/lobbies", std::nullopt,
                          [](const json& j) -> Result<std::vector<std::string>> {
                              std::vector<std::string> ids;
                              // A missing list gives an empty result and not an error, and entries
                              // that are not text are skipped.
                              if (auto l = j.find("lobbies"); l != j.end() && l->is_array())
                                  for (const auto& id : *l)
                                      if (id.is_string()) ids.push_back(id.get<std::string>());
                              return ids;
                          });
}

}  // namespace engine::services
