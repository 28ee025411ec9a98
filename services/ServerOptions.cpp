/*
 * Turns the command line into one ServerOptions value, or an error that names the option at fault.
 * Parse starts from the struct's defaults and builds a table from option name to a small setter,
 * each bound by reference to a field of the result. It then walks the arguments and hands each
 * value to its setter. Checks that involve several options, and defaults derived from other
 * options, come after the walk, so the order of the arguments does not matter to them. Help is
 * separate fixed text, so a changed default, range or option has to be edited there as well.
 */
#include "services/ServerOptions.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

#include "services/RedisStorage.h"

namespace services {

namespace {

// Splits at the last colon, since an IPv6 host has colons of its own: "[::1]:7350" gives host
// "::1", without the brackets, and port 7350. An empty host (":7350") is refused. host and port
// may already be overwritten when this returns false, so a caller must drop them on failure.
bool ParseHostPort(const std::string& text, std::string& host, int& port) {
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const char* first = text.data() + colon + 1;
    const char* last = text.data() + text.size();
    auto [end, ec] = std::from_chars(first, last, port);
    // The whole rest must be digits of a port: "80x" stops before the end, an empty port yields an
    // error code, and 70000 parses as an int but falls outside the range. 0 passes, as it stands
    // for a free port.
    return ec == std::errc() && end == last && port >= 0 && port <= 65535;
}

// Accepts what strtod reads, so "1e3" is 1000, but only finite values from 0 up. value is written
// even when the result is false.
bool ParseNumber(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The empty check is needed because strtod then stops at the start, which is also the end.
    // Comparing end refuses trailing text such as "5s", and isfinite refuses "inf" and "nan",
    // which strtod itself takes.
    return !text.empty() && end == text.c_str() + text.size() && std::isfinite(value) && value >= 0;
}

// Drops any fraction of a millisecond: 2.5 becomes 2500, while 0.0004 becomes 0.
int64_t Ms(double seconds) { return static_cast<int64_t>(seconds * 1000.0); }

}  // namespace

// An unset and an empty HOME are treated alike: the folder is then relative to the working
// directory, so starting from another directory means another folder and another signing secret.
std::string ServerOptions::DefaultDataDir() {
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/rodalivre-services";
    return "rodalivre-services-data";
}

// A raw string printed as it stands, line breaks and indentation included. Nothing ties its
// numbers to the struct's initial values or to the ranges in Parse.
std::string ServerOptions::Help() {
    return R"(rodalivre-services: anonymous sign-in, lobby and relay for Roda Livre.

Usage: rodalivre-services [OPTION VALUE]...

Addresses
  --http HOST:PORT            HTTP(S) API address (default 127.0.0.1:7350; port 0 picks a free one)
  --relay HOST:PORT           UDP relay address (default 127.0.0.1:7351; port 0 picks a free one)
  --relay-public HOST:PORT    relay address handed to clients (default: the --relay address; set it to
                              this machine's LAN or public address when the relay binds 0.0.0.0)
  --cert FILE --key FILE      serve HTTPS with this PEM certificate and private key

Storage
  --data-dir DIR              folder for the signing secret, created owner-only
                              (default $HOME/.local/share/rodalivre-services); every process on one shared
                              storage needs the same secret
  --storage WHERE             memory (default: this process alone), or a Redis server that several processes
                              share: redis://HOST:PORT[/DB] or unix:PATH[?db=N]; a password comes from the
                              environment variable RODALIVRE_REDIS_PASSWORD, never from the address
  --storage-workers N         threads that answer requests needing a shared storage, each with its own
                              connection, so the HTTP event loops never wait on it (default 4)
  --storage-timeout SECONDS   longest wait for a shared storage's answer, and for one of those threads: past
                              it the request answers 503 (default 2)

Sign-in
  --token-ttl SECONDS         lifetime of a sign-in token (default 3600)

Lobby
  --lobby-hide-after SECONDS  rooms without heartbeat for this long leave the room list (default 30)
  --lobby-delete-after SECONDS  and are deleted after this long (default 120)
  --max-players N             largest room capacity accepted (default 100)
  --max-rooms-per-host N      rooms one player hosts at once (default 3; the game hosts one)
  --max-room-data BYTES       keys and values of one room's data together (default 8192)
  --max-query-bytes BYTES     a page of rooms ends early rather than grow past about this (default 131072)
  --query-scan-budget N       rooms one query or sweep step examines at most (default 20000)

Relay
  --relay-idle-timeout SECONDS   drop a connection silent for this long (default 10)
  --relay-alone-timeout SECONDS  the same for a host with no client (default 60)
  --relay-bind-timeout SECONDS   release an allocation whose host never binds (default 60)
  --max-connections N            largest allocation accepted, clients besides the host (default 100)
  --relay-join-ttl SECONDS       a joiner's connection id not bound within this expires (default 60)
  --relay-max-pending N          DTLS handshakes past the cookie exchange but not yet bound, at once (default 1000)
  --relay-pending-per-address N  the share of those one source address may hold (default 64)
  --relay-joins-per-player N     relay joins a player may make at once, then one per second (default 10)
  --relay-joins-per-allocation N joins one allocation takes at once, then four per second (default 40)

Limits
  --rate-burst N              requests a player may send at once (default 120; 0 disables the limit)
  --rate-per-second N         requests per second a player earns back (default 30)
  --sign-in-burst N           sign-ins one address may make at once (default 30; 0 switches the limit off)
  --sign-in-per-second N      and per second after that (default 2)
  --code-failures-per-player N   wrong room or join codes before a growing back-off (1 s, doubling to 5 min)
                              starts (default 5; 0 switches it off)
  --code-failures-per-address N  the same per address, as a backstop for players sharing one (default 60)
  --max-body BYTES            largest request body, whatever its transfer encoding (default 65536)
  --max-header-bytes BYTES    largest request line and headers together (default 16384)
  --max-headers N             most request headers (default 64)
  --request-timeout SECONDS   a whole request, headers and body, must arrive within this; not renewed per byte
                              (default 5)
  --http-max-connections N    open HTTP connections in all (default 16384)
  --http-max-per-address N    open HTTP connections from one address (default 1024: players behind one carrier
                              NAT share an address)
  --http-threads N            HTTP event loops (default 4; a waiting connection holds none)

Other
  --log-level LEVEL           debug, info, warn, error or off (default info); logs are JSON lines on stderr
  --version                   print the version and exit
  --help                      print this text and exit
)";
}

// The first problem ends the parse with an error, and the half-filled options are discarded with
// it. That is why setters may leave a field partly written when they fail.
Result<ServerOptions> ServerOptions::Parse(const std::vector<std::string>& args) {
    // Options that are not given keep the values set here. The setters below hold references into
    // o, so it must outlive each call to them.
    ServerOptions o;
    o.dataDir = DefaultDataDir();
    bool relayGiven = false;
    using Setter = std::function<std::optional<std::string>(const std::string&)>;
    // The four helpers below each make a Setter, which returns nothing on success or, on failure,
    // the phrase that completes "expects ..." in the error message. This one reads seconds and
    // stores milliseconds, so "2.5" stores 2500.
    auto seconds = [](int64_t& target) {
        return Setter([&target](const std::string& v) -> std::optional<std::string> {
            double d;
            if (!ParseNumber(v, d)) return "a number of seconds";
            target = Ms(d);
            return std::nullopt;
        });
    };
    // Generic over the field's type, so int and size_t fields share it. lo and hi are inclusive
    // and must fit the field, because the cast relies on them.
    auto integer = [](auto& target, double lo, double hi) {
        return Setter([&target, lo, hi](const std::string& v) -> std::optional<std::string> {
            double d;
            // The range is tested while the value is still a double, before the conversion to a
            // narrower type. With bounds 1 and 1024, "0" and "2.5" are both refused, and "1e3" is
            // stored as 1000.
            if (!ParseNumber(v, d) || d < lo || d > hi || d != std::floor(d)) return "a whole number";
            target = static_cast<std::remove_reference_t<decltype(target)>>(d);
            return std::nullopt;
        });
    };
    // Keeps fractions and has no upper bound; 0 is accepted, which the limits described in Help
    // use to switch themselves off.
    auto number = [](double& target) {
        return Setter([&target](const std::string& v) -> std::optional<std::string> {
            if (!ParseNumber(v, target)) return "a number";
            return std::nullopt;
        });
    };
    // An empty string in certFile or keyFile means the option was not given, so an empty value
    // such as "--cert=" has to be refused here rather than stored.
    auto text = [](std::string& target) {
        return Setter([&target](const std::string& v) -> std::optional<std::string> {
            if (v.empty()) return "a non-empty value";
            target = v;
            return std::nullopt;
        });
    };
    // Keys are the full option names with their dashes. Adding an option takes an entry here, a
    // field with its default and a line in Help. Options without a value are not in this table;
    // the loop below handles them before the lookup.
    std::map<std::string, Setter> options{
        {"--http", [&](const std::string& v) -> std::optional<std::string> {
             if (!ParseHostPort(v, o.httpHost, o.httpPort)) return "HOST:PORT";
             return std::nullopt;
         }},
        {"--relay", [&](const std::string& v) -> std::optional<std::string> {
             if (!ParseHostPort(v, o.relayServer.host, o.relayServer.port)) return "HOST:PORT";
             relayGiven = true;
             return std::nullopt;
         }},
        {"--relay-public", [&](const std::string& v) -> std::optional<std::string> {
             if (!ParseHostPort(v, o.relay.publicHost, o.relay.publicPort)) return "HOST:PORT";
             // Tells a given address from the one copied from --relay after the loop.
             // ServicesServer::Start also reads it, to decide whether to advertise the port
             // actually bound.
             o.relayPublicGiven = true;
             return std::nullopt;
         }},
        {"--cert", text(o.certFile)},
        {"--key", text(o.keyFile)},
        {"--data-dir", text(o.dataDir)},
        {"--storage", text(o.storage)},
        {"--token-ttl", [&](const std::string& v) -> std::optional<std::string> {
             double d;
             // Checked before the fraction is cut off, so a stored lifetime is at least one whole
             // second: "1.9" gives 1 and "0.9" is refused.
             if (!ParseNumber(v, d) || d < 1) return "at least 1 second";
             o.api.tokenTtlSeconds = static_cast<int64_t>(d);
             return std::nullopt;
         }},
        {"--lobby-hide-after", seconds(o.lobby.hideAfterMs)},
        {"--lobby-delete-after", seconds(o.lobby.deleteAfterMs)},
        {"--max-players", integer(o.lobby.maxPlayersLimit, 1, 100000)},
        {"--max-rooms-per-host", integer(o.lobby.maxRoomsPerHost, 1, 100000)},
        {"--max-room-data", integer(o.lobby.maxDataBytes, 0, 1 << 20)},
        {"--max-query-bytes", integer(o.lobby.maxAnswerBytes, 4096, 1 << 26)},
        {"--query-scan-budget", integer(o.lobby.scanBudget, 100, 1e9)},
        {"--relay-join-ttl", seconds(o.relay.issuedTtlMs)},
        {"--relay-max-pending", integer(o.relayServer.maxPendingHandshakes, 1, 1e7)},
        {"--relay-pending-per-address", integer(o.relayServer.maxPendingPerAddress, 1, 1e7)},
        {"--relay-joins-per-player", number(o.relay.joinBurstPerPlayer)},
        {"--relay-joins-per-allocation", number(o.relay.joinBurstPerAllocation)},
        {"--sign-in-burst", number(o.api.signInBurst)},
        {"--sign-in-per-second", number(o.api.signInPerSecond)},
        {"--code-failures-per-player", integer(o.api.codeFailuresPerPlayer, 0, 1e6)},
        {"--code-failures-per-address", integer(o.api.codeFailuresPerAddress, 0, 1e6)},
        {"--relay-idle-timeout", seconds(o.relayServer.idleTimeoutMs)},
        {"--relay-alone-timeout", seconds(o.relayServer.aloneTimeoutMs)},
        {"--relay-bind-timeout", seconds(o.relay.bindTimeoutMs)},
        {"--max-connections", integer(o.relay.maxConnectionsLimit, 1, 100000)},
        {"--rate-burst", number(o.api.rateBurst)},
        {"--rate-per-second", number(o.api.ratePerSecond)},
        {"--max-body", integer(o.maxBodyBytes, 256, 1e9)},
        {"--max-header-bytes", integer(o.maxHeaderBytes, 1024, 1 << 20)},
        {"--max-headers", integer(o.maxHeaderCount, 8, 10000)},
        {"--request-timeout", number(o.requestTimeoutSeconds)},
        {"--http-max-connections", integer(o.maxConnections, 1, 1e6)},
        {"--http-max-per-address", integer(o.maxConnectionsPerAddress, 1, 1e6)},
        {"--http-threads", integer(o.httpThreads, 1, 1024)},
        {"--storage-workers", integer(o.storageWorkers, 1, 1024)},
        {"--storage-timeout", [&](const std::string& v) -> std::optional<std::string> {
             double d;
             // Unlike the timeouts made with the seconds helper, this one stays in seconds as a
             // double, and both ends of its range are allowed.
             if (!ParseNumber(v, d) || d < 0.05 || d > 600) return "a number of seconds from 0.05 to 600";
             o.storageTimeoutSeconds = d;
             return std::nullopt;
         }},
        {"--log-level", [&](const std::string& v) -> std::optional<std::string> {
             if (!ServiceLog::ParseLevel(v, o.logLevel)) return "debug, info, warn, error or off";
             return std::nullopt;
         }},
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Parsing goes on after --help or --version, so a bad option later in the list still gives
        // an error instead of the flag.
        if (a == "--help" || a == "-h") {
            o.help = true;
            continue;
        }
        if (a == "--version") {
            o.version = true;
            continue;
        }
        std::string name = a, value;
        bool inlineValue = false;
        // Splits at the first '=' only, because a value may hold more of them:
        // "--storage=unix:/run/redis.sock?db=2" gives the name "--storage" and the value
        // "unix:/run/redis.sock?db=2".
        if (size_t eq = a.find('='); eq != std::string::npos && a.starts_with("--")) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            inlineValue = true;
        }
        auto it = options.find(name);
        if (it == options.end()) return Invalid("unknown option " + name + " (see --help)");
        if (!inlineValue) {
            // The next argument is taken as the value whatever it looks like, and the index moves
            // past it. "--cert --key" therefore makes "--key" the certificate file. An inline
            // value, even an empty one, never consumes the next argument.
            if (i + 1 >= args.size()) return Invalid(name + " needs a value");
            value = args[++i];
        }
        // A setter that returns text has refused the value, which gives for example:
        // --http-threads expects a whole number, got "x". An option given twice runs its setter
        // twice, so the last value stays.
        if (auto want = it->second(value)) return Invalid(name + " expects " + *want + ", got \"" + value + "\"");
    }
    // Unequal emptiness means exactly one of the two was given. Both empty is plain HTTP, both set
    // is HTTPS.
    if (o.certFile.empty() != o.keyFile.empty()) return Invalid("--cert and --key go together");
    // Compares the final values, defaults included, so raising only the hide time above the delete
    // time's default is refused too. Equal times are allowed.
    if (o.lobby.deleteAfterMs < o.lobby.hideAfterMs) return Invalid("--lobby-delete-after must not be shorter than --lobby-hide-after");
    // Has to wait until the loop is done, as --relay may come last. A port of 0 is copied as it
    // is; ServicesServer::Start replaces it once the relay has bound a real one.
    if (!o.relayPublicGiven) {
        o.relay.publicHost = o.relayServer.host;
        o.relay.publicPort = o.relayServer.port;
    }
    // One option, --relay-join-ttl, feeds both relay parts. Setting only one of the two would let
    // them disagree on when a joiner's connection id expires.
    o.relayServer.issuedTtlMs = o.relay.issuedTtlMs;
    // Parsed only to report a bad address before anything starts. The result is dropped, and Start
    // parses the same string again.
    if (o.storage != "memory")
        if (auto address = RedisAddress::Parse(o.storage); !address.ok()) return Error(address.error, address.reason);
    (void)relayGiven;
    return o;
}

}  // namespace services
