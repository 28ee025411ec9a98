// The game's services client against the real rodalivre-services process, and the embedded default.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "AwaitTask.h"
#include "ServerProcess.h"
#include "engine/core/World.h"
#include "apps/rodalivre/LocalServices.h"
#include "engine/services/Http.h"
#include "engine/services/ServicesClient.h"
#include "tests/support/ClosedPort.h"

using namespace engine::services;
using servicestest::Await;
using servicestest::ServerProcess;
using servicestest::TempDir;

namespace {

// A listening socket on a loopback port the system picks, for servers written by hand; -1 when it cannot listen.
int ListenOnLoopback(sockaddr_in& a) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address has port 0, so bind picks a free one. getsockname then writes the chosen
    // port back into a, in network byte order, and callers read it with ntohs.
    a = sockaddr_in{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The steps run in this order and stop at the first that fails, so no later call is made on a
    // socket that could not be created or bound.
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 8) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (listener >= 0) ::close(listener);
        return -1;
    }
    return listener;
}

ServicesOptions Options(const ServerProcess& server, const std::string& dataDir) {
    ServicesOptions o;
    o.url = server.url();
    o.dataDir = dataDir;
    o.requestTimeoutSeconds = 3;
    return o;
}

// A stand-in for the services on a free loopback port, answering what the test tells it to.
struct FakeServices {
    // Tests register their handlers here before they call Start.
    httplib::Server http;
    std::thread serving;
    int port = 0;
    void Start() {
        // Binding happens on the caller's thread, so the port is known before serving begins.
        // Start then waits until the server runs, so that neither a request nor stop() comes ahead
        // of it.
        port = http.bind_to_any_port("127.0.0.1");
        serving = std::thread([this] { http.listen_after_bind(); });
        while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ServicesOptions Options() const {
        ServicesOptions o;
        o.url = "http://127.0.0.1:" + std::to_string(port);
        return o;
    }
    ~FakeServices() {
        // stop() has to come first, because the thread stays in listen_after_bind until then. The
        // thread is not joinable if Start was never called.
        http.stop();
        if (serving.joinable()) serving.join();
    }
};

}  // namespace

TEST(ServicesClient, SignInKeepsThePlayerIdOfAnInstallation) {
    ServerProcess server;
    engine::World world;
    // The folder stands for one installation: the first two clients share it and must get the same
    // player, while a third with another folder must get a different one.
    const std::string install = TempDir("install");
    ServicesClient first(world, Options(server, install));
    EXPECT_FALSE(first.IsSignedIn());
    // Asking for the id before signing in gives reason 16007, the same as the refused query at the
    // end of this test.
    EXPECT_EQ(first.PlayerId().reason, 16007);
    ASSERT_TRUE(Await(world, first.Initialize()).ok());
    auto signedIn = Await(world, first.SignInAnonymously());
    ASSERT_TRUE(signedIn.ok()) << signedIn.error;
    EXPECT_TRUE(first.IsSignedIn());
    const std::string id = first.PlayerId().value();

    ServicesClient again(world, Options(server, install));
    ASSERT_TRUE(Await(world, again.SignInAnonymously()).ok());
    EXPECT_EQ(again.PlayerId().value(), id);
    ServicesClient elsewhere(world, Options(server, TempDir("other")));
    ASSERT_TRUE(Await(world, elsewhere.SignInAnonymously()).ok());
    EXPECT_NE(elsewhere.PlayerId().value(), id);

    // Calls before sign-in fail with a message instead of reaching the server unsigned.
    ServicesClient fresh(world, Options(server, ""));
    auto refused = Await(world, fresh.QueryLobbies());
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.reason, 16007);
}

TEST(ServicesClient, HostsAndJoinsARoomWithTheReasonsTheGameTellsApart) {
    ServerProcess server;
    // Host and rider each have a World of their own, as two games would, and every call is awaited
    // on the World its client was made with.
    engine::World hostWorld, riderWorld;
    ServicesClient host(hostWorld, Options(server, TempDir("h")));
    ServicesClient rider(riderWorld, Options(server, TempDir("r")));
    ASSERT_TRUE(Await(hostWorld, host.SignInAnonymously()).ok());
    ASSERT_TRUE(Await(riderWorld, rider.SignInAnonymously()).ok());

    auto allocation = Await(hostWorld, host.CreateAllocation(1));
    ASSERT_TRUE(allocation.ok()) << allocation.error;
    EXPECT_EQ(allocation->Relay.Host, "127.0.0.1");
    EXPECT_EQ(allocation->Relay.Port, server.relayPort);
    EXPECT_EQ(allocation->Key.size(), 32u);
    auto joinCode = Await(hostWorld, host.GetJoinCode(allocation->AllocationId));
    ASSERT_TRUE(joinCode.ok()) << joinCode.error;

    CreateLobbyOptions options;
    // The visibility decides who sees a value: the query below, made from outside the lobby, must
    // get VERSION but not START_KEY, while the rider gets START_KEY once it has joined.
    options.Data["START_KEY"] = DataObject(DataVisibility::Member, joinCode.value());
    options.Data["VERSION"] = DataObject(DataVisibility::Public, "0.1.0");
    // The name ends in a zero-width space, which has to come back unchanged. The size of 2 leaves
    // one place beside the host, so the rider fills the lobby and a third player is refused.
    auto lobby = Await(hostWorld, host.CreateLobby("Sala\u200B", 2, options));
    ASSERT_TRUE(lobby.ok()) << lobby.error;
    EXPECT_EQ(lobby->Name, "Sala\u200B");
    EXPECT_EQ(lobby->Players.size(), 1u);

    QueryLobbiesOptions query;
    // More than -1 free slots holds for every lobby, full ones included, so this filter leaves
    // nothing out. The next one looks for "sala" and has to find "Sala", so case must not count.
    query.Filters.emplace_back(QueryFilterField::AvailableSlots, "-1", QueryFilterOp::GT);
    query.Filters.emplace_back(QueryFilterField::Name, "sala", QueryFilterOp::CONTAINS);
    query.Order.emplace_back(false);
    auto page = Await(riderWorld, rider.QueryLobbies(query));
    ASSERT_TRUE(page.ok()) << page.error;
    ASSERT_EQ(page->Results.size(), 1u);
    // The key must be absent altogether, not present with an empty value.
    EXPECT_EQ(page->Results[0].Data.count("START_KEY"), 0u);
    EXPECT_EQ(page->Results[0].Data.at("VERSION").Value, "0.1.0");
    EXPECT_TRUE(page->ContinuationToken.empty());

    auto joined = Await(riderWorld, rider.JoinLobbyByCode(lobby->LobbyCode));
    ASSERT_TRUE(joined.ok()) << joined.error;
    EXPECT_EQ(joined->Data.at("START_KEY").Value, joinCode.value());
    // The rider has only what the lobby gave it: the lobby code led to START_KEY, and START_KEY
    // leads to the relay allocation.
    auto relayJoin = Await(riderWorld, rider.JoinAllocation(joined->Data.at("START_KEY").Value));
    ASSERT_TRUE(relayJoin.ok()) << relayJoin.error;
    // The rider learns the host's connection id from its own join, and it has to be the one the
    // host was given.
    EXPECT_EQ(relayJoin->HostConnectionId, allocation->ConnectionId);
    EXPECT_FALSE(relayJoin->IsHost);

    auto mine = Await(riderWorld, rider.GetJoinedLobbies());
    ASSERT_TRUE(mine.ok());
    EXPECT_EQ(mine.value(), std::vector<std::string>{lobby->Id});

    ServicesClient third(riderWorld, Options(server, TempDir("t")));
    ASSERT_TRUE(Await(riderWorld, third.SignInAnonymously()).ok());
    // The lobby holds two players already. The refusal has to carry its own reason, 16004, and a
    // message, so the game can tell it from a lobby that no longer exists.
    auto full = Await(riderWorld, third.JoinLobbyById(lobby->Id));
    EXPECT_FALSE(full.ok());
    EXPECT_EQ(full.reason, 16004);
    EXPECT_FALSE(full.error.empty());

    EXPECT_TRUE(Await(hostWorld, host.SendHeartbeatPing(lobby->Id)).ok());
    // The rider is a member but not the host, so the deletion is refused with 16003 and the lobby
    // stays for the steps that follow.
    auto notHost = Await(riderWorld, rider.DeleteLobby(lobby->Id));
    EXPECT_EQ(notHost.reason, 16003);
    ASSERT_TRUE(Await(riderWorld, rider.RemovePlayer(lobby->Id, rider.PlayerId().value())).ok());
    ASSERT_TRUE(Await(hostWorld, host.DeleteLobby(lobby->Id)).ok());
    // Once the lobby is deleted, joining it by id gives 16001 and not the 16004 of a full one.
    auto gone = Await(riderWorld, rider.JoinLobbyById(lobby->Id));
    EXPECT_EQ(gone.reason, 16001);
}

TEST(ServicesClient, UnreachableServicesFailWithReasonZeroWithinTheTimeout) {
    engine::World world;
    ServicesOptions o;
    // Nothing listens at this address, so the failure comes from connecting and not from an
    // answer. Reason 0 marks exactly that: no reason came from the services.
    o.url = support::ClosedLoopbackUrl();
    o.connectTimeoutSeconds = 0.5;
    ServicesClient client(world, o);
    auto r = Await(world, client.SignInAnonymously());
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.reason, 0);
    EXPECT_NE(r.error.find("cannot reach"), std::string::npos) << r.error;
    EXPECT_FALSE(client.IsSignedIn());
}

TEST(LocalServices, StartsInsideTheProcessOnlyWhenNothingAnswers) {
    const std::string url = support::ClosedLoopbackUrl();
    const std::string data = TempDir("embedded");
    EXPECT_FALSE(LocalServices::Answers(url));
    // Ensure succeeds either way; its value tells whether this call started the services. It is
    // true here, and false for the second call, which finds them answering.
    auto started = LocalServices::Ensure(url, data);
    ASSERT_TRUE(started.ok()) << started.error;
    EXPECT_TRUE(started.value());
    EXPECT_TRUE(LocalServices::Answers(url));
    // A second game window finds them running.
    auto again = LocalServices::Ensure(url, data);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again.value());

    engine::World world;
    ServicesOptions o;
    o.url = url;
    ServicesClient client(world, o);
    ASSERT_TRUE(Await(world, client.SignInAnonymously()).ok());
    auto lobby = Await(world, client.CreateLobby("Local", 4));
    EXPECT_TRUE(lobby.ok()) << lobby.error;
    // The services run inside the test process, so they are stopped here, and the address must be
    // silent again afterwards.
    LocalServices::Stop();
    EXPECT_FALSE(LocalServices::Answers(url));
}

TEST(LocalServices, OnlyAPlainLoopbackAddressIsServedFromHere) {
    // The address check alone: nothing here is contacted.
    struct Case { const char* url; bool here; };
    const Case cases[] = {
        {"http://127.0.0.1:7450", true},
        {"http://localhost:7450/", true},
        {"http://127.0.0.2:7450", false},
        {"http://services.invalid:7450", false},
        {"http://127.0.0.1.example:7450", false},
        {"https://127.0.0.1:7450", false},
        {"http://127.0.0.1", false},
        {"http://127.0.0.1:0", false},
        {"http://127.0.0.1:70000", false},
        {"127.0.0.1:7450", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(LocalServices::ServedHere(c.url), c.here) << c.url;
}

TEST(ServicesClient, SpeaksHttpsAndChecksTheServerCertificate) {
    const std::string dir = TempDir("tls");
    const std::string cert = dir + "/cert.pem", key = dir + "/key.pem";
    // The certificate is self-signed, so the same file can serve as the client's CA. It names the
    // IP address as a subject alternative name because the client connects by address. The openssl
    // program has to be on the PATH.
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                             "-addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert + " 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    ServerProcess server({"--cert", cert, "--key", key});
    engine::World world;
    ServicesOptions o;
    // The address is put together by hand because server.url() always begins with http.
    o.url = "https://127.0.0.1:" + std::to_string(server.httpPort);
    o.caFile = cert;
    ServicesClient trusted(world, o);
    auto signedIn = Await(world, trusted.SignInAnonymously());
    ASSERT_TRUE(signedIn.ok()) << signedIn.error;
    EXPECT_TRUE(Await(world, trusted.CreateLobby("Segura", 3)).ok());

    // Without our certificate the client refuses the server instead of sending it anything.
    o.caFile.clear();
    ServicesClient untrusting(world, o);
    auto refused = Await(world, untrusting.SignInAnonymously());
    EXPECT_FALSE(refused.ok());
    // Reason 0 is the same as for an unreachable server: the connection was given up before the
    // services could answer.
    EXPECT_EQ(refused.reason, 0);
    std::filesystem::remove_all(dir);
}

// Answers of the wrong shape read as empty values (or a clear error) instead of ending the game.
TEST(ServicesClient, MistypedAnswersReadAsEmptyValues) {
    FakeServices fake;
    fake.http.Post("/v1/auth/anonymous", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"playerId": "p1", "token": "t", "expiresIn": 3600})", "application/json");
    });
    fake.http.Post("/v1/lobbies", [](const httplib::Request&, httplib::Response& res) {
        // Every field but the id has a wrong type. The text values read as false and 0, the player
        // that is a bare number is dropped, the one with a numeric id stays with an empty id, and
        // the data entry that is not an object is left out.
        res.set_content(R"({"id": "L1", "isPrivate": "yes", "maxPlayers": "four", "players": [1, {"id": 2}],
                            "data": {"START_KEY": 5}})", "application/json");
    });
    fake.http.Post("/v1/lobbies/join-by-code", [](const httplib::Request&, httplib::Response& res) {
        // An array where an object is expected still counts as a success and gives a lobby with
        // nothing in it.
        res.set_content("[1, 2, 3]", "application/json");
    });
    fake.http.Post("/v1/relay/join", [](const httplib::Request&, httplib::Response& res) {
        // The key is where leniency ends: "%%" is not base64url, and the call fails with an error
        // that names the key.
        res.set_content(R"({"allocationId": "A", "isHost": 1, "key": "%%", "relay": [], "connectionId": 3})",
                        "application/json");
    });
    fake.Start();

    engine::World world;
    ServicesClient client(world, fake.Options());
    ASSERT_TRUE(Await(world, client.SignInAnonymously()).ok());
    auto lobby = Await(world, client.CreateLobby("Sala", 4));
    ASSERT_TRUE(lobby.ok()) << lobby.error;
    EXPECT_EQ(lobby->Id, "L1");
    EXPECT_FALSE(lobby->IsPrivate);
    EXPECT_EQ(lobby->MaxPlayers, 0);
    ASSERT_EQ(lobby->Players.size(), 1u);
    EXPECT_EQ(lobby->Players[0].Id, "");
    EXPECT_TRUE(lobby->Data.empty());
    auto notALobby = Await(world, client.JoinLobbyByCode("ABC"));
    ASSERT_TRUE(notALobby.ok());
    EXPECT_EQ(notALobby->Id, "");
    EXPECT_FALSE(notALobby->IsPrivate);
    auto allocation = Await(world, client.JoinAllocation("CODE"));
    EXPECT_FALSE(allocation.ok());
    EXPECT_NE(allocation.error.find("malformed key"), std::string::npos) << allocation.error;
}

// A server that accepts and then sends its answer one byte at a time, each byte well within the read timeout.
TEST(ServicesClient, ATricklingServerCannotHoldACallPastItsDeadline) {
    sockaddr_in a{};
    const int listener = ListenOnLoopback(a);
    ASSERT_GE(listener, 0);
    // Read by both server threads while the test sets it, hence atomic.
    std::atomic<bool> stop{false};
    auto trickle = [&] {
        int c = ::accept(listener, nullptr, nullptr);
        // The header alone is 43 bytes, so at one byte every 0.1 s it takes about 4.3 s. The
        // deadline of 1 s therefore passes before the client has even seen the whole header.
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
        for (size_t i = 0; !stop && c >= 0; ++i) {
            char byte = i < answer.size() ? answer[i] : '{';
            // MSG_NOSIGNAL turns a write to a client that has hung up into an error, which ends
            // the loop, instead of a signal that would end the process.
            if (::send(c, &byte, 1, MSG_NOSIGNAL) != 1) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (c >= 0) ::close(c);
    };
    // Each thread serves one connection: one for the client with the short deadline, one for the
    // client destroyed in the middle of its call.
    std::thread first(trickle), second(trickle);

    engine::World world;
    ServicesOptions o;
    o.url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    o.connectTimeoutSeconds = 0.5;
    o.requestTimeoutSeconds = 1;  // the read timeout alone would never fire: a byte comes every 0.1 s
    ServicesClient client(world, o);
    auto r = Await(world, client.Initialize());  // Await gives up after about 4 s
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.error.find("in time"), std::string::npos) << r.error;

    // The game quitting does not wait for a call in flight, even one with a long deadline.
    o.requestTimeoutSeconds = 60;
    auto leaving = std::make_unique<ServicesClient>(world, o);
    // The task is held apart from its client, so it can still be awaited after the client is gone.
    auto task = leaving->Initialize();
    // Gives the call time to connect and to be waiting for its answer, so that the reset below
    // meets a call in flight.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    leaving.reset();
    // The result has to arrive within the few seconds Await allows, far short of the 60 s
    // deadline, and it has to say that the client was closed.
    auto cut = Await(world, std::move(task));
    EXPECT_FALSE(cut.ok());
    EXPECT_NE(cut.error.find("closed"), std::string::npos) << cut.error;

    // The order matters: the flag ends the sending loops and the shutdown wakes a thread still
    // waiting in accept, and only then can both be joined.
    stop = true;
    ::shutdown(listener, SHUT_RDWR);
    ::close(listener);
    first.join();
    second.join();
}

// A write into a connection whose far end is gone raises SIGPIPE, which ends the process by default. Inside an
// exchange the signal is held back: the write fails, nothing stays pending, and the thread's mask is as before.
TEST(ServicesClient, AWriteIntoAClosedConnectionFailsInsteadOfEndingTheProcess) {
    int pair[2];
    // With one end closed right away, a write to the other is certain to fail with EPIPE, with no
    // network or timing involved.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ::close(pair[1]);
    sigset_t before, after, pending;
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    {
        // The hold lasts as long as this object, so the block has to end before the mask and the
        // pending signals are looked at.
        SigpipeHeldBack quiet;
        char byte = 'x';
        EXPECT_EQ(::write(pair[0], &byte, 1), -1);
        EXPECT_EQ(errno, EPIPE);
    }
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    sigpending(&pending);
    // A signal left pending would strike as soon as it is unblocked, so it must have been taken
    // away before the mask was restored.
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
    EXPECT_EQ(sigismember(&after, SIGPIPE), sigismember(&before, SIGPIPE));
    ::close(pair[0]);
}

// Services that hang up while a request is still being written: the call fails with a clear error.
TEST(ServicesClient, AServerHangingUpMidRequestFailsTheCallAndNotTheProcess) {
    sockaddr_in a{};
    const int listener = ListenOnLoopback(a);
    ASSERT_GE(listener, 0);
    // Shared by the server thread and the client's loop: each call needs one accept, so the two
    // counts must agree or one side would wait for the other.
    const int rounds = 5;
    std::thread server([&] {
        // The sign-in is answered; every later call is read no further than its first bytes, then hung up on: a
        // FIN first, so the client's next write meets a closed connection, then the close.
        int c = ::accept(listener, nullptr, nullptr);
        std::string request;
        char buffer[4096];
        // Reads until the blank line that ends the headers, which may arrive in several pieces. A
        // closed or failed connection ends the loop too.
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<size_t>(n));
        }
        const std::string body = R"({"playerId": "p1", "token": "t", "expiresIn": 3600})";
        // Connection: close makes the client open a new connection for its next call, and the loop
        // below accepts one for each.
        const std::string answer = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: application/json\r\n"
                                   "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
        ::close(c);
        for (int i = 0; i < rounds; ++i) {
            c = ::accept(listener, nullptr, nullptr);
            // accept fails once the listener is shut down, which is how the thread gets out when
            // the test leaves early.
            if (c < 0) return;
            ::recv(c, buffer, 1, 0);
            ::shutdown(c, SHUT_WR);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ::close(c);
        }
    });
    // A failed check leaves the test early: the server thread is then woken from its accept and joined, so the
    // failure is reported instead of ending the whole suite.
    struct Joiner {
        // Declared ahead of the World and the client, so it is destroyed after them. On the normal
        // path the thread has been joined already and only the listener is left to close.
        std::thread& t;
        int fd;
        ~Joiner() {
            if (t.joinable()) {
                ::shutdown(fd, SHUT_RDWR);
                t.join();
            }
            ::close(fd);
        }
    } joiner{server, listener};

    engine::World world;
    ServicesOptions o;
    o.url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    o.requestTimeoutSeconds = 3;
    ServicesClient client(world, o);
    ASSERT_TRUE(Await(world, client.SignInAnonymously()).ok());
    CreateLobbyOptions big;
    // 16 << 20 is 16,777,216 bytes. A small body could be written in full before the hang-up, and
    // the failure would then no longer fall in the middle of the request.
    big.Data["NOTE"].Value = std::string(16 << 20, 'x');  // far more than the socket buffers hold
    for (int i = 0; i < rounds; ++i) {
        auto r = Await(world, client.CreateLobby("Sala", 4, big));
        EXPECT_FALSE(r.ok());
        // No answer was read, so there is no reason from the services to pass on and it stays 0.
        EXPECT_EQ(r.reason, 0) << r.error;
    }
    server.join();
}

// Numbers the game keeps in narrower types are range-checked; an answer with one out of range is refused whole.
TEST(ServicesClient, OutOfRangeValuesAreRefused) {
    struct Case {
        const char* path;
        const char* answer;
    };
    // Cut down to a narrower type, several of these would look valid: port 65537 would become 1 in
    // 16 bits, and connection id 4294967297 would become 1 in 32. 2147483648 is one more than an
    // int holds. The others are negative, not whole, or the largest 64-bit value.
    const Case cases[] = {
        {"/v1/relay/join", R"({"allocationId":"A","key":"KEY","relay":{"host":"127.0.0.1","port":65537},"connectionId":3})"},
        {"/v1/relay/join", R"({"allocationId":"A","key":"KEY","relay":{"host":"127.0.0.1","port":7351},"connectionId":4294967297})"},
        {"/v1/relay/join", R"({"allocationId":"A","key":"KEY","relay":{"host":"127.0.0.1","port":7351},"connectionId":3,"hostConnectionId":-1})"},
        {"/v1/relay/join", R"({"allocationId":"A","key":"KEY","relay":{"host":"127.0.0.1","port":7351},"connectionId":3.5})"},
        {"/v1/relay/join", R"({"allocationId":"A","key":"KEY","relay":{"host":"127.0.0.1","port":7351},"connectionId":18446744073709551615})"},
        {"/v1/lobbies/join-by-code", R"({"id":"L","maxPlayers":2147483648})"},
        {"/v1/lobbies/join-by-code", R"({"id":"L","availableSlots":-5})"},
    };
    // The length is what counts: 43 characters of 6 bits are 258 bits, enough for 32 bytes with
    // two bits over. The key is thus accepted, and only the number under test can refuse the
    // answer.
    const std::string key(43, 'A');  // 32 zero bytes in base64url
    for (const Case& c : cases) {
        std::string answer = c.answer;
        // Puts the key in place of the capital KEY; the field name is in small letters and does
        // not match. The lobby answers have no such mark and stay as they are.
        if (size_t k = answer.find("KEY"); k != std::string::npos) answer.replace(k, 3, key);
        FakeServices fake;
        fake.http.Post("/v1/auth/anonymous", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"playerId":"p1","token":"t","expiresIn":3600})", "application/json");
        });
        // The handler refers to answer and does not copy it, so answer is declared before the
        // server and outlives it.
        fake.http.Post(c.path, [&](const httplib::Request&, httplib::Response& res) { res.set_content(answer, "application/json"); });
        fake.Start();
        engine::World world;
        ServicesClient client(world, fake.Options());
        ASSERT_TRUE(Await(world, client.SignInAnonymously()).ok());
        // The path picks the client call that reads this kind of answer. Only the error is kept,
        // which would be empty or different if the value were let through.
        std::string error = std::string(c.path) == "/v1/relay/join" ? Await(world, client.JoinAllocation("C")).error
                                                                     : Await(world, client.JoinLobbyByCode("C")).error;
        EXPECT_NE(error.find("out of range"), std::string::npos) << answer << " -> " << error;
    }

    // A token lifetime that would overflow the expiry time refuses the sign-in.
    for (const char* expiresIn : {"9223372036854775807", "-9223372036854775808", "1e300"}) {
        FakeServices fake;
        std::string answer = std::string(R"({"playerId":"p1","token":"t","expiresIn":)") + expiresIn + "}";
        fake.http.Post("/v1/auth/anonymous", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(answer, "application/json");
        });
        fake.Start();
        engine::World world;
        ServicesClient client(world, fake.Options());
        auto r = Await(world, client.SignInAnonymously());
        EXPECT_FALSE(r.ok()) << expiresIn;
        // Refusing the answer must leave no trace: the player id and token that came with it do
        // not count as a sign-in.
        EXPECT_FALSE(client.IsSignedIn());
    }
}
