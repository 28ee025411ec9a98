// Figures of the services, each against a baseline measured in the same run (the run fails if any answer is not the
// expected success):
//   lobby.query_vs_trivial, lobby.query_p99_ms  room query (10,000 rooms, name filter, page of 10) vs a trivial GET
//   lobby.p99_ms_under_slowloris, lobby.p99_slowloris_vs_calm  a good client's p99 with 1,000 idle and 100 trickling
//                                                 connections open, and over its calm p99
//   lobby.rps_200_keepalive                       200 keep-alive clients at once: slowest client's rate / fastest's
//   lobby.query_short_vs_trivial                  a two-character search at 100,000 rooms vs a trivial GET
//   lobby.write_p99_ms_under_search               room creation and heartbeat p99 at 100,000 rooms, 8 clients searching
//   relay.dtls_vs_plain                           relay datagrams per relay-thread CPU second, "dtls" vs a plain forwarder
//   lobby.bytes_per_room, relay.bytes_per_connection
//   lobby.query_redis_vs_memory, lobby.query_redis_p99_ms  the room list's query (10,000 rooms, page of 10) on a
//                                                 server on Redis over the same server in memory
//   lobby.scale_3_vs_1                            queries per second of three processes on one Redis over one
#include <malloc.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <hiredis/hiredis.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "../../tests/services/RawHttp.h"
#include "../../tests/services/RedisProcess.h"
#include "../../tests/services/RelayPeer.h"
#include "../../tests/services/ServerProcess.h"
#include "services/LobbyService.h"
#include "services/MemoryStorage.h"
#include "services/RedisStorage.h"
#include "services/ServicesServer.h"

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Answers that were not the expected success: any one makes the whole run fail (a figure over errors means nothing).
std::atomic<int> failures{0};

// Prints four significant digits, so 0.123456 appears as 0.1235 and 12345.6 as 1.235e+04. The
// flush gets each figure out at once even when stdout is a pipe, so a later benchmark that dies
// does not take it along.
void Report(const char* name, double value, const char* unit) {
    std::printf("BENCH %s %.4g %s\n", name, value, unit);
    std::fflush(stdout);
}

json RoomBody(int i) {
    return json{{"name", "Sala " + std::to_string(i)},
                {"maxPlayers", 5},
                {"data",
                 {{"START_KEY", {{"visibility", "member"}, {"value", "ABCDEFGH"}}},
                  {"VERSION", {{"visibility", "public"}, {"value", "0.1.0"}}}}}};
}

struct Load {
    double perSecond = 0, p50 = 0, p99 = 0;
    std::vector<double> latencies;  ///< every request's, in milliseconds, sorted
    double seconds = 0;             ///< how long the clients asked
};

// threads clients each send requests back to back for `seconds`; latency in milliseconds.
Load Measure(int port, int threads, double seconds, const std::function<httplib::Result(httplib::Client&)>& call) {
    std::vector<std::vector<double>> lat(threads);
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            httplib::Client c("127.0.0.1", port);
            c.set_tcp_nodelay(true);
            c.set_keep_alive(true);
            while (!go) std::this_thread::yield();
            auto end = Clock::now() + std::chrono::duration<double>(seconds);
            while (Clock::now() < end) {
                auto start = Clock::now();
                auto r = call(c);
                if (!r || r->status != 200) {
                    ++failures;
                    continue;
                }
                lat[t].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
        });
    auto start = Clock::now();
    go = true;
    for (auto& th : pool) th.join();
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (auto& l : lat) all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    Load load;
    load.seconds = elapsed;
    if (all.empty()) return load;
    load.perSecond = all.size() / elapsed;
    load.p50 = all[all.size() / 2];
    load.p99 = all[std::min(all.size() - 1, static_cast<size_t>(all.size() * 0.99))];
    load.latencies = std::move(all);
    return load;
}

// An in-process server on free ports, silent and without rate limits.
services::ServerOptions BenchServerOptions() {
    services::ServerOptions o;
    o.httpPort = 0;
    o.relayServer.port = 0;
    o.dataDir = servicestest::TempDir("bench");
    o.logLevel = services::LogLevel::Off;
    o.api.rateBurst = 0;
    o.lobby.maxRoomsPerHost = 1 << 30;  // one bench player fills the lobby
    return o;
}

void LobbyQuery() {
    const services::ServerOptions o = BenchServerOptions();
    services::ServicesServer server(o);
    if (auto r = server.Start(); !r.ok()) {
        std::fprintf(stderr, "cannot start: %s\n", r.error.c_str());
        return;
    }
    servicestest::Api api(server.httpPort());
    const std::string token = api.SignIn()["token"];
    {
        // Fill with 10,000 rooms from a few threads.
        std::vector<std::thread> fill;
        for (int t = 0; t < 4; ++t)
            fill.emplace_back([&, t] {
                servicestest::Api a(server.httpPort());
                for (int i = t; i < 10000; i += 4)
                    if (a.Post("/v1/lobbies", RoomBody(i), token).status != 201) ++failures;
            });
        for (auto& f : fill) f.join();
    }
    const std::string query = json{{"count", 10},
                                   {"sampleResults", false},
                                   {"filters",
                                    {{{"field", "AvailableSlots"}, {"op", "GT"}, {"value", "-1"}},
                                     {{"field", "Name"}, {"op", "CONTAINS"}, {"value", "sala 12"}}}},
                                   {"order", {{{"field", "Created"}, {"asc", false}}}}}
                                  .dump();
    httplib::Headers auth{{"Authorization", "Bearer " + token}};
    const int threads = 8;
    Load trivial = Measure(server.httpPort(), threads, 1.5, [&](httplib::Client& c) { return c.Get("/v1/health"); });
    Load lobby = Measure(server.httpPort(), threads, 1.5,
                         [&](httplib::Client& c) { return c.Post("/v1/lobbies/query", auth, query, "application/json"); });
    std::fprintf(stderr, "trivial GET: %.0f/s p50 %.3f ms p99 %.3f ms; query: %.0f/s p50 %.3f ms p99 %.3f ms (%d threads)\n",
                 trivial.perSecond, trivial.p50, trivial.p99, lobby.perSecond, lobby.p50, lobby.p99, threads);
    Report("lobby.query_vs_trivial", trivial.perSecond > 0 ? lobby.perSecond / trivial.perSecond : 0, "x");
    Report("lobby.query_p99_ms", lobby.p99, "ms");
    server.Stop();
    std::filesystem::remove_all(o.dataDir);
}

// Raises this process's open-file limit (the abuse benches hold over a thousand sockets).
void RaiseFileLimit() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
}

// A good client's p99 with 1,000 idle and 100 trickling connections open, against its calm p99 in the same run; and
// 200 keep-alive clients at once, the slowest client's rate over the fastest's.
void LobbyUnderSlowClients() {
    RaiseFileLimit();
    services::ServerOptions o = BenchServerOptions();
    o.maxConnectionsPerAddress = 4096;  // every bench client comes from 127.0.0.1
    services::ServicesServer server(o);
    if (auto r = server.Start(); !r.ok()) {
        std::fprintf(stderr, "cannot start: %s\n", r.error.c_str());
        ++failures;
        return;
    }
    const int port = server.httpPort();
    auto health = [](httplib::Client& c) { return c.Get("/v1/health"); };
    // Two seconds each: a p99 over fewer requests mostly measures the machine's other work.
    Load calm = Measure(port, 1, 2.0, health);
    std::vector<int> idle, trickling;
    for (int i = 0; i < 1000; ++i)
        if (int fd = servicestest::Connect(port); fd >= 0) idle.push_back(fd);
    for (int i = 0; i < 100; ++i)
        if (int fd = servicestest::Connect(port); fd >= 0) trickling.push_back(fd);
    if (idle.size() != 1000 || trickling.size() != 100) ++failures;
    std::atomic<bool> trickle{true};
    std::thread trickler([&] {
        const std::string head = "POST /v1/lobbies HTTP/1.1\r\nHost: x\r\n";
        for (size_t i = 0; trickle; ++i) {
            for (int fd : trickling) {
                char byte = head[i % head.size()];
                ::send(fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    Load loaded = Measure(port, 1, 2.0, health);
    trickle = false;
    trickler.join();
    for (int fd : idle) ::close(fd);
    for (int fd : trickling) ::close(fd);
    std::fprintf(stderr, "good client p99: calm %.3f ms, with 1000 idle + 100 trickling %.3f ms\n", calm.p99, loaded.p99);
    Report("lobby.p99_ms_under_slowloris", loaded.p99, "ms");
    Report("lobby.p99_slowloris_vs_calm", calm.p99 > 0 ? loaded.p99 / calm.p99 : 0, "x");

    // 200 keep-alive clients, each its own connection, all asking at once.
    const int clients = 200;
    std::vector<uint64_t> served(clients, 0);
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    for (int t = 0; t < clients; ++t)
        pool.emplace_back([&, t] {
            httplib::Client c("127.0.0.1", port);
            c.set_tcp_nodelay(true);
            c.set_keep_alive(true);
            c.set_read_timeout(5);
            while (!go) std::this_thread::yield();
            auto end = Clock::now() + std::chrono::milliseconds(2000);
            while (Clock::now() < end) {
                auto r = c.Get("/v1/health");
                if (r && r->status == 200) ++served[t];
                else ++failures;
            }
        });
    go = true;
    for (auto& th : pool) th.join();
    auto [slowest, fastest] = std::minmax_element(served.begin(), served.end());
    std::fprintf(stderr, "200 keep-alive clients: slowest %llu, fastest %llu requests in 2 s\n",
                 static_cast<unsigned long long>(*slowest), static_cast<unsigned long long>(*fastest));
    Report("lobby.rps_200_keepalive", *fastest > 0 ? static_cast<double>(*slowest) / *fastest : 0, "x");
    server.Stop();
    std::filesystem::remove_all(o.dataDir);
}

// 100,000 rooms: a two-character search against a trivial GET, and room creation and heartbeat p99 while eight
// clients keep searching with a two-character text.
void LobbyShortSearch() {
    services::ServerOptions o = BenchServerOptions();
    services::ServicesServer server(o);
    if (auto r = server.Start(); !r.ok()) {
        ++failures;
        return;
    }
    {
        // Filled in the process: 100,000 rooms through HTTP would take most of the bench's time.
        services::LobbyService fill(server.storage(), o.lobby, services::NowMs);
        for (int i = 0; i < 100000; ++i) {
            services::CreateLobbyRequest r;
            r.name = "Sala " + std::to_string(i);
            r.maxPlayers = 5;
            r.data["VERSION"] = {false, "0.1.0"};
            if (!fill.Create("p" + std::to_string(i), r).ok()) ++failures;
        }
    }
    const int port = server.httpPort();
    servicestest::Api api(port);
    const std::string token = api.SignIn()["token"];
    httplib::Headers auth{{"Authorization", "Bearer " + token}};
    const std::string query = json{{"count", 10},
                                   {"filters", {{{"field", "Name"}, {"op", "CONTAINS"}, {"value", "zq"}}}}}
                                  .dump();
    auto search = [&](httplib::Client& c) { return c.Post("/v1/lobbies/query", auth, query, "application/json"); };
    Load trivial = Measure(port, 4, 1.0, [](httplib::Client& c) { return c.Get("/v1/health"); });
    Load shortText = Measure(port, 4, 1.0, search);
    std::fprintf(stderr, "100k rooms: trivial %.0f/s, two-character search %.0f/s (p99 %.3f ms)\n", trivial.perSecond,
                 shortText.perSecond, shortText.p99);
    Report("lobby.query_short_vs_trivial", trivial.perSecond > 0 ? shortText.perSecond / trivial.perSecond : 0, "x");

    std::atomic<bool> searching{true};
    std::vector<std::thread> searchers;
    for (int t = 0; t < 8; ++t)
        searchers.emplace_back([&] {
            httplib::Client c("127.0.0.1", port);
            c.set_tcp_nodelay(true);
            c.set_keep_alive(true);
            while (searching) {
                auto r = search(c);
                if (!r || r->status != 200) ++failures;
            }
        });
    std::vector<double> writes;
    {
        httplib::Client c("127.0.0.1", port);
        c.set_tcp_nodelay(true);
        c.set_keep_alive(true);
        auto end = Clock::now() + std::chrono::milliseconds(1500);
        auto timed = [&](const std::function<bool()>& call) {
            auto start = Clock::now();
            if (!call()) ++failures;
            writes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        };
        for (int i = 0; Clock::now() < end; ++i) {
            std::string lobbyId;
            timed([&] {
                auto r = c.Post("/v1/lobbies", auth, RoomBody(i).dump(), "application/json");
                if (!r || r->status != 201) return false;
                lobbyId = json::parse(r->body)["id"];
                return true;
            });
            if (lobbyId.empty()) continue;
            timed([&] {
                auto r = c.Post(("/v1/lobbies/" + lobbyId + "/heartbeat").c_str(), auth, "{}", "application/json");
                return r && r->status == 204;
            });
            auto gone = c.Delete(("/v1/lobbies/" + lobbyId).c_str(), auth);
            if (!gone || gone->status != 204) ++failures;
        }
    }
    searching = false;
    for (auto& t : searchers) t.join();
    std::sort(writes.begin(), writes.end());
    const double p99 = writes.empty() ? 0 : writes[std::min(writes.size() - 1, static_cast<size_t>(writes.size() * 0.99))];
    std::fprintf(stderr, "room writes under 8 searching clients: %zu, p99 %.3f ms\n", writes.size(), p99);
    Report("lobby.write_p99_ms_under_search", p99, "ms");
    server.Stop();
    std::filesystem::remove_all(o.dataDir);
}

// Calls the service directly, without HTTP, and divides the growth of the heap by the number of
// rooms.
void LobbyMemory() {
    services::MemoryStorage storage;
    services::LobbyService lobby(storage, {}, [] { return int64_t{1}; });
    const int rooms = 10000;
    std::vector<std::string> players;
    // The ids are made before the first heap reading, so this vector is not charged to the rooms.
    // Each room gets its own player.
    for (int i = 0; i < rooms; ++i) players.push_back(services::TokenSigner::NewPlayerId());
    malloc_trim(0);
    // Counts bytes in blocks still allocated, so the temporary requests freed in the loop below do
    // not show up in the difference.
    size_t before = mallinfo2().uordblks;
    for (int i = 0; i < rooms; ++i) {
        services::CreateLobbyRequest r;
        // The name ends in a zero-width space, three more bytes in UTF-8.
        r.name = "Sala " + std::to_string(i) + "\u200B";
        r.maxPlayers = 5;
        r.data["START_KEY"] = {true, "ABCDEFGH"};
        r.data["VERSION"] = {false, "0.1.0"};
        lobby.Create(players[i], r);
    }
    // Read while the service and its storage are still alive and hold the rooms. The subtraction
    // is unsigned and relies on the heap having grown.
    size_t after = mallinfo2().uordblks;
    Report("lobby.bytes_per_room", static_cast<double>(after - before) / rooms, "bytes");
}

// CPU seconds used so far by process `pid` (all its threads).
// User plus system CPU seconds of the process or thread whose /proc stat file is `path` (0 when it is gone).
double StatCpu(const std::string& path) {
    std::ifstream stat(path);
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    size_t close = text.rfind(')');  // the command name may hold spaces and brackets
    if (close == std::string::npos || close + 2 > text.size()) return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoul(field);
        if (i == 15) stime = std::stoul(field);
    }
    return static_cast<double>(utime + stime) / sysconf(_SC_CLK_TCK);
}

double ProcessCpu(pid_t pid) { return StatCpu("/proc/" + std::to_string(pid) + "/stat"); }

// Seconds the threads of process `pid` have spent ready to run but waiting for a core (the scheduler's run-queue
// delay, /proc/PID/task/*/schedstat): what a busy machine costs a process beside the CPU it gets.
double ProcessRunDelay(pid_t pid) {
    double total = 0;
    std::error_code ec;
    for (const auto& t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream stat(t.path() / "schedstat");
        unsigned long long running = 0, waiting = 0;
        if (stat >> running >> waiting) total += static_cast<double>(waiting) * 1e-9;
    }
    return total;
}

// CPU seconds used so far by this process's thread named `name`.
double ThreadCpu(const std::string& name) {
    DIR* dir = opendir("/proc/self/task");
    double total = 0;
    while (dirent* e = dir ? readdir(dir) : nullptr) {
        if (e->d_name[0] == '.') continue;
        std::string base = std::string("/proc/self/task/") + e->d_name;
        std::ifstream comm(base + "/comm");
        std::string n;
        std::getline(comm, n);
        if (n != name) continue;
        total += StatCpu(base + "/stat");
    }
    if (dir) closedir(dir);
    return total;
}

// Sends from `from` to `to` for `seconds`, keeping at most `window` datagrams in flight; returns delivered count.
template <class Send, class Receive>
uint64_t Pump(double seconds, Send send, Receive receive) {
    // Written by the receiving thread and read by the sending one to see how much is still in
    // flight.
    std::atomic<uint64_t> delivered{0};
    std::atomic<bool> stop{false};
    std::thread rx([&] {
        while (!stop) delivered += receive();
    });
    uint64_t sent = 0;
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        // The window is fixed at 128, which keeps the sender from flooding the socket buffers. The
        // difference is unsigned, so one send must lead to at most one counted receipt. A lost
        // datagram keeps its place in the window until the end.
        if (sent - delivered.load() < 128) {
            send();
            ++sent;
        } else {
            std::this_thread::yield();
        }
    }
    // The receiver checks this only between calls, so `receive` must return within a bounded time
    // or the join would hang; both callers wait at most 20 ms.
    stop = true;
    rx.join();
    return delivered;
}

// A forwarder with no checks at all: what the relay is compared with.
class PlainForwarder {
public:
    // The socket is bound and `port` is known before the thread starts, so the caller can use the
    // port as soon as the constructor returns.
    PlainForwarder() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~PlainForwarder() {
        // The thread notices this within about one 20 ms poll timeout. It is joined before the
        // descriptor is closed, so it never polls a closed one.
        running_ = false;
        thread_.join();
        ::close(fd_);
    }
    int port = 0;
    sockaddr_in target{};
    // Set only after `target` is filled in: the atomic store publishes the address to the
    // forwarding thread, which reads it without a lock. `target` must not change afterwards.
    std::atomic<bool> hasTarget{false};

private:
    void Run() {
        // RelayThroughput looks up the CPU time by exactly this name.
        pthread_setname_np(pthread_self(), "rl-forward");
        char buf[2048];
        while (running_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            // Drains a batch per poll to save system calls; the limit makes sure `running_` is
            // looked at again even under constant traffic.
            for (int i = 0; i < 256; ++i) {
                ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
                if (n < 0) break;
                if (hasTarget) ::sendto(fd_, buf, n, 0, reinterpret_cast<sockaddr*>(&target), sizeof target);
            }
        }
    }
    int fd_ = -1;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

// Divides delivered datagrams by the CPU time of the forwarding thread alone, so the cost of the
// test's own sender and receiver stays out of both rates.
void RelayThroughput() {
    const std::string payload(120, 'p');  // a typical pose datagram
    const double seconds = 1.5;
    // Baseline: plain forwarding between two sockets.
    double plainRate = 0;
    {
        PlainForwarder fwd;
        int tx = ::socket(AF_INET, SOCK_DGRAM, 0), rx = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(rx, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(rx, reinterpret_cast<sockaddr*>(&a), &len);
        fwd.target = a;
        fwd.hasTarget = true;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<uint16_t>(fwd.port));
        ::connect(tx, reinterpret_cast<sockaddr*>(&to), sizeof to);
        // The same frame building a relay client does, so both sides pay the same sender cost.
        double cpu0 = ThreadCpu("rl-forward");
        uint64_t n = Pump(
            seconds,
            [&] {
                std::string frame = services::relay::EncodeAddressed(services::relay::FrameType::Send, 1, payload);
                ::send(tx, frame.data(), frame.size(), 0);
            },
            [&]() -> uint64_t {
                pollfd p{rx, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0) return 0;
                char buf[2048];
                uint64_t got = 0;
                while (::recv(rx, buf, sizeof buf, MSG_DONTWAIT) > 0) ++got;
                return got;
            });
        double cpu = ThreadCpu("rl-forward") - cpu0;
        // 150,000 datagrams in 0.5 CPU seconds give 300,000. A run too short to register a tick
        // gives 0.
        plainRate = cpu > 0 ? n / cpu : 0;
        std::fprintf(stderr, "plain forwarder: %llu datagrams, %.3f CPU s\n", static_cast<unsigned long long>(n), cpu);
        ::close(tx);
        ::close(rx);
    }
    // The relay in "dtls" mode.
    double dtlsRate = 0;
    {
        const services::ServerOptions o = BenchServerOptions();
        services::ServicesServer server(o);
        if (!server.Start().ok()) return;
        servicestest::Api api(server.httpPort());
        const std::string token = api.SignIn()["token"];
        json host = api.Post("/v1/relay/allocations", {{"maxConnections", 4}}, token).body;
        std::string code = api.Call("GET", "/v1/relay/allocations/" + host["allocationId"].get<std::string>() + "/join-code", "", token).body["joinCode"];
        json client = api.Post("/v1/relay/join", {{"joinCode", code}}, token).body;
        servicestest::RelayPeer h(server.relayPort(), host, true), c(server.relayPort(), client, true);
        // Both handshakes come before either bind, and the host binds before the client that sends
        // to it.
        if (!h.Handshake() || !c.Handshake() || h.Bind() != 0 || c.Bind() != 0) {
            std::fprintf(stderr, "relay bind failed\n");
            return;
        }
        double cpu0 = ThreadCpu("rl-relay");
        uint64_t n = Pump(
            seconds, [&] { c.SendTo(h.connectionId, payload); },
            [&]() -> uint64_t { return h.Receive(20) ? 1 : 0; });
        // Taken before the server stops, while its relay thread still has an entry to read.
        double cpu = ThreadCpu("rl-relay") - cpu0;
        dtlsRate = cpu > 0 ? n / cpu : 0;
        std::fprintf(stderr, "dtls relay: %llu datagrams, %.3f CPU s\n", static_cast<unsigned long long>(n), cpu);
        server.Stop();
        std::filesystem::remove_all(o.dataDir);
    }
    std::fprintf(stderr, "datagrams per relay CPU second: plain %.0f, dtls %.0f\n", plainRate, dtlsRate);
    Report("relay.dtls_vs_plain", plainRate > 0 ? dtlsRate / plainRate : 0, "x");
}

// The query the room browser sends: a page of ten open rooms, newest first.
const std::string kBrowserQuery = json{{"count", 10},
                                       {"filters", {{{"field", "AvailableSlots"}, {"op", "GT"}, {"value", "0"}}}},
                                       {"order", {{{"field", "Created"}, {"asc", false}}}}}
                                      .dump();

void FillRooms(services::Storage& storage, int rooms) {
    services::LobbySettings settings;
    settings.maxRoomsPerHost = 1 << 30;
    services::LobbyService fill(storage, settings, services::NowMs);
    // From 8 threads: one after another, 10,000 rooms on Redis take most of the bench's time on a busy machine.
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = t; i < rooms; i += 8) {
                services::CreateLobbyRequest r;
                r.name = "Sala " + std::to_string(i);
                r.maxPlayers = 5;
                r.data["START_KEY"] = {true, "ABCDEFGH"};
                r.data["VERSION"] = {false, "0.1.0"};
                if (!fill.Create("p" + std::to_string(i % 1000), r).ok()) ++failures;
            }
        });
    for (auto& t : threads) t.join();
}

// The cores this process may run on and the machine's load, printed beside the figures that depend on them.
void PrintMachine(const char* when) {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    double load[3] = {};
    getloadavg(load, 3);
    std::fprintf(stderr, "machine %s: %d cores usable (of %ld), load average %.1f %.1f %.1f\n", when, cores,
                 sysconf(_SC_NPROCESSORS_ONLN), load[0], load[1], load[2]);
}

// Puts every thread of process `pid` (0: this one) on the cores listed; threads it starts later inherit them.
bool Pin(pid_t pid, const std::vector<int>& cores) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cores) CPU_SET(c, &set);
    const std::string tasks = "/proc/" + (pid ? std::to_string(pid) : std::string("self")) + "/task";
    bool ok = true;
    for (const auto& t : std::filesystem::directory_iterator(tasks))
        ok = sched_setaffinity(std::stoi(t.path().filename().string()), sizeof set, &set) == 0 && ok;
    return ok;
}

std::string CoreList(const std::vector<int>& cores) {
    std::string text;
    for (int c : cores) text += (text.empty() ? "" : ",") + std::to_string(c);
    return text;
}

// redis-server's own account of its time: microseconds spent running commands (INFO commandstats, every command
// together), beside which its process CPU shows what reading, parsing and answering cost around them.
struct RedisCommandTime {
    double calls = 0, usec = 0;
};
RedisCommandTime RedisCommands(const std::string& socketPath) {
    RedisCommandTime t;
    redisContext* c = redisConnectUnix(socketPath.c_str());
    if (!c || c->err) {
        if (c) redisFree(c);
        return t;
    }
    if (auto* r = static_cast<redisReply*>(redisCommand(c, "INFO commandstats"))) {
        if (r->type == REDIS_REPLY_STRING) {
            std::istringstream lines(std::string(r->str, r->len));
            for (std::string line; std::getline(lines, line);) {
                if (!line.starts_with("cmdstat_") || line.starts_with("cmdstat_info:")) continue;
                unsigned long long calls = 0;
                double usec = 0;
                if (const char* p = std::strstr(line.c_str(), "calls=")) std::sscanf(p, "calls=%llu,usec=%lf", &calls, &usec);
                t.calls += static_cast<double>(calls);
                t.usec += usec;
            }
        }
        freeReplyObject(r);
    }
    redisFree(c);
    return t;
}

// Load of several rounds as one: their requests and their time together.
Load Merge(const std::vector<Load>& rounds) {
    Load all;
    for (const Load& r : rounds) {
        all.latencies.insert(all.latencies.end(), r.latencies.begin(), r.latencies.end());
        all.seconds += r.seconds;
    }
    std::sort(all.latencies.begin(), all.latencies.end());
    if (all.latencies.empty() || all.seconds <= 0) return all;
    all.perSecond = all.latencies.size() / all.seconds;
    all.p50 = all.latencies[all.latencies.size() / 2];
    all.p99 = all.latencies[std::min(all.latencies.size() - 1, static_cast<size_t>(all.latencies.size() * 0.99))];
    return all;
}

// Two in-process servers with the same HTTP stack (4 event loops each), one on memory and one on Redis, 10,000 rooms
// each, asked the same query by the same 8 client threads. The two are measured in alternating short rounds, so a
// change in the machine's load (it is shared) falls on both alike.
void LobbyRedisVsMemory() {
    PrintMachine("before");
    servicestest::RedisProcess redis;
    services::ServerOptions options[2] = {BenchServerOptions(), BenchServerOptions()};
    options[1].storage = redis.url();
    std::unique_ptr<services::ServicesServer> servers[2];
    std::string tokens[2];
    for (int side = 0; side < 2; ++side) {
        servers[side] = std::make_unique<services::ServicesServer>(options[side]);
        if (auto r = servers[side]->Start(); !r.ok()) {
            std::fprintf(stderr, "cannot start: %s\n", r.error.c_str());
            ++failures;
            return;
        }
        FillRooms(servers[side]->storage(), 10000);
        tokens[side] = servicestest::Api(servers[side]->httpPort()).SignIn()["token"];
    }
    const std::string search =
        json{{"count", 10}, {"filters", {{{"field", "Name"}, {"op", "CONTAINS"}, {"value", "sala 12"}}}}}.dump();
    const int clients = 8, rounds = 8;
    std::vector<Load> pages[2], searches[2];
    double selfCpu[2] = {}, redisCpu[2] = {};
    for (int round = 0; round < rounds; ++round)
        for (int k = 0; k < 2; ++k) {
            const int side = (round + k) % 2;  // memory first in even rounds, Redis first in odd ones
            const int port = servers[side]->httpPort();
            httplib::Headers auth{{"Authorization", "Bearer " + tokens[side]}};
            const double self0 = ProcessCpu(::getpid()), redis0 = ProcessCpu(redis.pid());
            pages[side].push_back(Measure(port, clients, 0.4, [&](httplib::Client& c) {
                return c.Post("/v1/lobbies/query", auth, kBrowserQuery, "application/json");
            }));
            selfCpu[side] += ProcessCpu(::getpid()) - self0;
            redisCpu[side] += ProcessCpu(redis.pid()) - redis0;
            searches[side].push_back(Measure(port, clients, 0.15, [&](httplib::Client& c) {
                return c.Post("/v1/lobbies/query", auth, search, "application/json");
            }));
        }
    const Load page[2] = {Merge(pages[0]), Merge(pages[1])}, name[2] = {Merge(searches[0]), Merge(searches[1])};
    for (int side = 0; side < 2; ++side) {
        const double n = static_cast<double>(page[side].latencies.size());
        std::fprintf(stderr, "%s: page of open rooms %.0f/s p50 %.3f ms p99 %.3f ms; CPU per query: this process "
                     "(server and clients) %.0f us, redis-server %.0f us; name search \"sala 12\" %.0f/s p99 %.3f ms\n",
                     side ? "redis " : "memory", page[side].perSecond, page[side].p50, page[side].p99,
                     n > 0 ? selfCpu[side] / n * 1e6 : 0, n > 0 ? redisCpu[side] / n * 1e6 : 0, name[side].perSecond,
                     name[side].p99);
    }
    std::fprintf(stderr, "10,000 rooms, %d client threads, 4 HTTP event loops per server, %d alternating rounds\n",
                 clients, rounds);
    PrintMachine("after");
    Report("lobby.query_redis_vs_memory", page[0].perSecond > 0 ? page[1].perSecond / page[0].perSecond : 0, "x");
    Report("lobby.query_redis_p99_ms", page[1].p99, "ms");
    for (int side = 0; side < 2; ++side) {
        servers[side]->Stop();
        std::filesystem::remove_all(options[side].dataDir);
    }
}

// Real programs on one Redis with 10,000 rooms: the room browser's query from the same client threads against one
// process, then spread over three, in alternating rounds. There are twice as many client threads as the three
// processes have HTTP event loops together, so that the clients are not what limits the three. Each process runs on
// a core of its own, redis-server on two and the clients on the rest, so one process has one core and three have
// three, as when processes are added on machines of their own (without 8 cores to share out, nothing is pinned).
void LobbyScaleOut() {
    PrintMachine("before");
    cpu_set_t mine;
    CPU_ZERO(&mine);
    sched_getaffinity(0, sizeof mine, &mine);
    std::vector<int> usable;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &mine)) usable.push_back(c);
    const bool pinned = usable.size() >= 8;
    servicestest::RedisProcess redis;
    {
        auto address = services::RedisAddress::Parse(redis.url());
        services::RedisStorage storage(address.value());
        FillRooms(storage, 10000);
    }
    const std::string data = servicestest::TempDir("scale");
    std::vector<std::unique_ptr<servicestest::ServerProcess>> servers;
    std::vector<std::string> serverArgs{"--storage", redis.url(), "--rate-burst", "0"};
    for (int i = 0; i < 3; ++i)
        servers.push_back(std::make_unique<servicestest::ServerProcess>(serverArgs, data));
    if (pinned) {
        const std::vector<int> redisCores(usable.begin(), usable.begin() + 2), clientCores(usable.begin() + 5, usable.end());
        bool ok = Pin(redis.pid(), redisCores) && Pin(0, clientCores);
        for (int i = 0; i < 3; ++i) ok = Pin(servers[i]->pid(), {usable[2 + i]}) && ok;
        if (!ok) ++failures;
        std::fprintf(stderr, "cores: redis-server %s, services %d | %d | %d (one each), clients %s\n",
                     CoreList(redisCores).c_str(), usable[2], usable[3], usable[4], CoreList(clientCores).c_str());
    } else {
        std::fprintf(stderr, "cores: %zu usable, too few to give each side its own: nothing pinned\n", usable.size());
    }
    servicestest::Api api(servers[0]->httpPort);
    const std::string token = api.SignIn()["token"];
    httplib::Headers auth{{"Authorization", "Bearer " + token}};
    const int clients = 24, rounds = 4;
    struct Side {
        std::vector<Load> rounds;
        double clientCpu = 0, serverCpu = 0, redisCpu = 0, redisCommandUs = 0, redisCalls = 0;
        double serverDelay = 0, redisDelay = 0;
    } sides[2];
    auto serversCpu = [&] {
        double sum = 0;
        for (auto& s : servers) sum += ProcessCpu(s->pid());
        return sum;
    };
    auto serversDelay = [&] {
        double sum = 0;
        for (auto& s : servers) sum += ProcessRunDelay(s->pid());
        return sum;
    };
    for (int round = 0; round < rounds; ++round)
        for (int k = 0; k < 2; ++k) {
            const int side = (round + k) % 2;
            const int processes = side ? 3 : 1;
            const double self0 = ProcessCpu(::getpid()), servers0 = serversCpu(), redis0 = ProcessCpu(redis.pid());
            const RedisCommandTime commands0 = RedisCommands(redis.socket());
            const double serversDelay0 = serversDelay(), redisDelay0 = ProcessRunDelay(redis.pid());
            std::vector<Load> perClient(clients);
            std::vector<std::thread> pool;
            for (int t = 0; t < clients; ++t)
                pool.emplace_back([&, t] {
                    perClient[t] = Measure(servers[t % processes]->httpPort, 1, 0.8, [&](httplib::Client& c) {
                        return c.Post("/v1/lobbies/query", auth, kBrowserQuery, "application/json");
                    });
                });
            for (auto& th : pool) th.join();
            // The clients ran side by side: their requests add up over one stretch of time.
            Load together = Merge(perClient);
            together.seconds = 0;
            for (const Load& l : perClient) together.seconds = std::max(together.seconds, l.seconds);
            together.perSecond = together.seconds > 0 ? together.latencies.size() / together.seconds : 0;
            sides[side].rounds.push_back(together);
            sides[side].clientCpu += ProcessCpu(::getpid()) - self0;
            sides[side].serverCpu += serversCpu() - servers0;
            sides[side].redisCpu += ProcessCpu(redis.pid()) - redis0;
            sides[side].serverDelay += serversDelay() - serversDelay0;
            sides[side].redisDelay += ProcessRunDelay(redis.pid()) - redisDelay0;
            const RedisCommandTime commands1 = RedisCommands(redis.socket());
            sides[side].redisCommandUs += commands1.usec - commands0.usec;
            sides[side].redisCalls += commands1.calls - commands0.calls - 1;  // less the INFO call's own
        }
    double rate[2] = {};
    for (int side = 0; side < 2; ++side) {
        const Load all = Merge(sides[side].rounds);
        rate[side] = all.perSecond;
        const double n = static_cast<double>(all.latencies.size());
        std::fprintf(stderr, "%s: %.0f queries/s p99 %.3f ms; CPU per query: clients %.0f us, services %.0f us, "
                     "redis-server %.0f us (%.0f us of it in %.1f commands)\n", side ? "three processes" : "one process  ",
                     all.perSecond, all.p99, n > 0 ? sides[side].clientCpu / n * 1e6 : 0,
                     n > 0 ? sides[side].serverCpu / n * 1e6 : 0, n > 0 ? sides[side].redisCpu / n * 1e6 : 0,
                     n > 0 ? sides[side].redisCommandUs / n : 0, n > 0 ? sides[side].redisCalls / n : 0);
        std::fprintf(stderr, "  waiting for a core per query (ready to run, none free): services %.0f us, "
                     "redis-server %.0f us\n", n > 0 ? sides[side].serverDelay / n * 1e6 : 0,
                     n > 0 ? sides[side].redisDelay / n * 1e6 : 0);
    }
    std::fprintf(stderr, "10,000 rooms on one Redis, %d client threads, 4 HTTP event loops per process, %d alternating "
                 "rounds\n", clients, rounds);
    if (pinned) Pin(0, usable);  // the benches after this one run where they like again
    PrintMachine("after");
    Report("lobby.scale_3_vs_1", rate[0] > 0 ? rate[1] / rate[0] : 0, "x");
}

// The first two fields of statm are total and resident size in pages: 2,500 resident pages of
// 4,096 bytes are 10,240,000 bytes. An unreadable file yields 0.
long RssBytes(pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

void RelayMemory() {
    // The real program, so only the relay's own memory is counted.
    servicestest::ServerProcess server({"--rate-burst", "0", "--max-connections", "1000", "--relay-joins-per-player",
                                        "100000", "--relay-joins-per-allocation", "100000"});
    servicestest::Api api(server.httpPort);
    const std::string token = api.SignIn()["token"];
    json host = api.Post("/v1/relay/allocations", {{"maxConnections", 1000}}, token).body;
    std::string code = api.Call("GET", "/v1/relay/allocations/" + host["allocationId"].get<std::string>() + "/join-code", "", token).body["joinCode"];
    servicestest::RelayPeer h(server.relayPort, host, true);
    if (!h.Handshake() || h.Bind() != 0) return;
    const int n = 200;
    std::vector<json> grants;
    for (int i = 0; i < n; ++i) grants.push_back(api.Post("/v1/relay/join", {{"joinCode", code}}, token).body);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    long before = RssBytes(server.pid());
    std::vector<std::unique_ptr<servicestest::RelayPeer>> peers;
    for (const auto& g : grants) {
        peers.push_back(std::make_unique<servicestest::RelayPeer>(server.relayPort, g, true));
        if (!peers.back()->Handshake() || peers.back()->Bind() != 0) {
            std::fprintf(stderr, "bind %zu failed\n", peers.size());
            return;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    long after = RssBytes(server.pid());
    Report("relay.bytes_per_connection", static_cast<double>(after - before) / n, "bytes");
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> names = {"lobby.query_vs_trivial", "lobby.query_p99_ms",
                                            "lobby.p99_ms_under_slowloris", "lobby.p99_slowloris_vs_calm",
                                            "lobby.rps_200_keepalive", "lobby.query_short_vs_trivial",
                                            "lobby.write_p99_ms_under_search", "lobby.bytes_per_room",
                                            "relay.dtls_vs_plain", "relay.bytes_per_connection",
                                            "lobby.query_redis_vs_memory", "lobby.query_redis_p99_ms",
                                            "lobby.scale_3_vs_1"};
    std::string filter;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--list") {
            for (const auto& n : names) std::printf("%s\n", n.c_str());
            return 0;
        }
        if (a == "--filter" && i + 1 < argc) filter = argv[++i];
    }
    auto wanted = [&](const std::string& name) { return filter.empty() || name.rfind(filter, 0) == 0 || filter.rfind(name, 0) == 0; };
    if (wanted("lobby.query_vs_trivial") || wanted("lobby.query_p99_ms")) LobbyQuery();
    if (wanted("lobby.p99_ms_under_slowloris") || wanted("lobby.p99_slowloris_vs_calm") ||
        wanted("lobby.rps_200_keepalive"))
        LobbyUnderSlowClients();
    if (wanted("lobby.query_short_vs_trivial") || wanted("lobby.write_p99_ms_under_search")) LobbyShortSearch();
    if (wanted("lobby.bytes_per_room")) LobbyMemory();
    if (wanted("relay.dtls_vs_plain")) RelayThroughput();
    if (wanted("relay.bytes_per_connection")) RelayMemory();
    if (wanted("lobby.query_redis_vs_memory") || wanted("lobby.query_redis_p99_ms")) LobbyRedisVsMemory();
    if (wanted("lobby.scale_3_vs_1")) LobbyScaleOut();
    if (failures) {
        std::fprintf(stderr, "bench_services: %d answers were not the expected success\n", failures.load());
        return 1;
    }
    return 0;
}
