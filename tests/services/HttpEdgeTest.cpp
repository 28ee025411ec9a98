// The HTTP edge of the real rodalivre-services process against hostile and odd clients on loopback.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <thread>
#include <vector>

#include "RawHttp.h"
#include "ServerProcess.h"

using namespace servicestest;

namespace {

// Builds a complete request. Each entry in headers must bring its own CRLF, because the blank line
// that ends the head is added right after them. No Content-Length is added for a body, so a caller
// has to declare its length or coding itself.
std::string Request(const std::string& method, const std::string& path, const std::string& headers,
                    const std::string& body = "") {
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers + "\r\n" + body;
}

std::string Hex(size_t n) {
    char buf[32];
    // Chunk sizes are written in hexadecimal without a prefix: the 30 bytes of the room body below
    // become "1e".
    std::snprintf(buf, sizeof buf, "%zx", n);
    return buf;
}

/// The status of the last answer in a raw reply (after a 100 Continue, the real one)
int LastStatus(const std::string& answer) {
    // Searching from the end skips an interim 100 answer; a reply without a status line gives 0.
    size_t at = answer.rfind("HTTP/1.1 ");
    return at == std::string::npos ? 0 : StatusOf(answer.substr(at));
}

}  // namespace

TEST(HttpEdge, BodiesHeadersAndMethodsAreBoundedWhateverTheEncoding) {
    ServerProcess server({"--max-body", "4096"});
    Api api(server.httpPort);
    const std::string token = api.SignIn()["token"];
    const std::string bearer = "Authorization: Bearer " + token + "\r\n";
    const std::string room = R"({"name":"Sala","maxPlayers":4})";
    // Hexadecimal 400 is 1024, the length of the spaces that follow. Repeated 50000 times this
    // makes about 50 MB against a limit of 4096 bytes.
    const std::string chunk = "400\r\n" + std::string(1024, ' ') + "\r\n";  // 1 KiB of JSON white space per chunk
    std::string manyHeaders, oneHugeHeader = "X-Filler: " + std::string(20000, 'a') + "\r\n";
    for (int i = 0; i < 200; ++i) manyHeaders += "X-H" + std::to_string(i) + ": v\r\n";
    struct Case {
        const char* what;
        std::string head;
        std::string piece;  // repeated after the head
        size_t repeats;
        // Zero stands for an open outcome: 400, 413 or a connection closed without an answer.
        int status;
    };
    // The first two cases are the counterpart of the size limits: a short chunked body gets
    // through to the room checks, where "{}" fails with 400 and a proper room gives 201. So a 413
    // further down comes from the size and not from chunking as such.
    const Case cases[] = {
        {"chunked body within the limit", Request("POST", "/v1/lobbies", bearer + "Transfer-Encoding: chunked\r\n",
                                                  "2\r\n{}\r\n0\r\n\r\n"), "", 0, 400},
        {"chunked room", Request("POST", "/v1/lobbies", bearer + "Transfer-Encoding: chunked\r\n",
                                 Hex(room.size()) + "\r\n" + room + "\r\n0\r\n\r\n"), "", 0, 201},
        {"chunked body of 50 MB", Request("POST", "/v1/lobbies", bearer + "Transfer-Encoding: chunked\r\n"), chunk, 50000, 413},
        {"chunk size past every limit", Request("POST", "/v1/lobbies", bearer + "Transfer-Encoding: chunked\r\n",
                                                "ffffffffffffffffff\r\n"), "", 0, 0},
        {"declared length past the limit", Request("POST", "/v1/lobbies", bearer + "Content-Length: 100000000\r\n"), "", 0, 413},
        {"gzip body", Request("POST", "/v1/lobbies", bearer + "Content-Encoding: gzip\r\nContent-Length: 2\r\n", "{}"), "", 0, 415},
        {"gzip transfer coding", Request("POST", "/v1/lobbies", bearer + "Transfer-Encoding: gzip, chunked\r\n",
                                         "2\r\n{}\r\n0\r\n\r\n"), "", 0, 415},
        {"200 headers", Request("GET", "/v1/health", manyHeaders), "", 0, 431},
        {"one 20 KB header", Request("GET", "/v1/health", oneHugeHeader), "", 0, 431},
        {"endless header lines", "GET /v1/health HTTP/1.1\r\n", "X-Y: z\r\n", 1000000, 431},
        {"two Content-Length headers", Request("POST", "/v1/lobbies", bearer + "Content-Length: 2\r\nContent-Length: 30\r\n", "{}"), "", 0, 400},
        {"OPTIONS", Request("OPTIONS", "/v1/lobbies", bearer), "", 0, 405},
        {"TRACE", Request("TRACE", "/v1/health", ""), "", 0, 405},
        {"made-up method", Request("BREW", "/v1/health", ""), "", 0, 405},
        {"bearer in lower case", Request("GET", "/v1/players/me/lobbies", "Authorization: bearer " + token + "\r\n"), "", 0, 200},
        {"BEARER with two spaces", Request("GET", "/v1/players/me/lobbies", "Authorization: BEARER  " + token + "\r\n"), "", 0, 200},
        {"another scheme", Request("GET", "/v1/players/me/lobbies", "Authorization: Basic " + token + "\r\n"), "", 0, 401},
        {"expects 100-continue", Request("POST", "/v1/lobbies", bearer + "Expect: 100-continue\r\nContent-Length: " +
                                         std::to_string(room.size()) + "\r\n", room), "", 0, 201},
        {"not HTTP at all", "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", "", 0, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string answer = Exchange(server.httpPort, c.head, c.piece, c.repeats);
        if (c.status == 0) {
            EXPECT_TRUE(LastStatus(answer) == 400 || LastStatus(answer) == 413 || answer.empty()) << answer;
        } else {
            EXPECT_EQ(LastStatus(answer), c.status) << answer.substr(0, 300);
        }
        // Refusals made while the head is still being read must carry the JSON reason too. The
        // open outcome is left out, since it may have no body.
        if (c.status >= 400) {
            EXPECT_NE(answer.find("\"reason\":"), std::string::npos) << answer.substr(0, 300);
        }
    }
    // The cases ran against one process, so this shows that none of them ended it.
    EXPECT_TRUE(server.Alive());
    EXPECT_EQ(api.Call("GET", "/v1/health").status, 200);
}

// Idle and trickling connections cost the server no thread: a good client is served throughout, a trickler is cut
// off at the request deadline however steadily it sends, and SIGTERM ends the process at once.
TEST(HttpEdge, SlowAndIdleConnectionsNeitherStarveOthersNorDelayTheStop) {
    // Two threads face 440 open connections, so a connection that held a thread while waiting
    // would soon leave none for the good client.
    ServerProcess server({"--request-timeout", "1", "--http-threads", "2"});
    std::vector<int> idle;
    for (int i = 0; i < 400; ++i)
        if (int fd = Connect(server.httpPort); fd >= 0) idle.push_back(fd);
    std::vector<int> tricklers;
    for (int i = 0; i < 40; ++i)
        if (int fd = Connect(server.httpPort); fd >= 0) tricklers.push_back(fd);
    ASSERT_EQ(idle.size(), 400u);
    ASSERT_EQ(tricklers.size(), 40u);
    std::atomic<bool> trickle{true};
    std::thread trickler([&] {
        const std::string head = "GET /v1/health HTTP/1.1\r\n";
        for (size_t i = 0; trickle; ++i) {
            // The server closes these sockets while the loop still writes to them: MSG_NOSIGNAL
            // turns the resulting SIGPIPE into an error, and MSG_DONTWAIT keeps one full socket
            // from holding up the rest.
            for (int fd : tricklers) {
                // The request line has 25 bytes, so at one byte per 0.1 s it would take 2.5 s and
                // the 1 s deadline falls in the middle of it.
                char byte = i < head.size() ? head[i] : 'X';
                // After the request line come endless "XXX" lines. A blank line never appears, so
                // the request is never complete.
                if (i >= head.size() && (i % 4) == 0) byte = '\n';
                ::send(fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    Api good(server.httpPort);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(good.Call("GET", "/v1/health").status, 200) << i;
    // The deadline is absolute: a byte every 0.1 s does not keep a request open past 1 s.
    EXPECT_TRUE(ClosedWithin(tricklers[0], 3));
    // A connection that has sent nothing at all falls under the same deadline.
    EXPECT_TRUE(ClosedWithin(idle[0], 3));

    // New slow clients keep arriving while the server is told to stop.
    for (int i = 0; i < 40; ++i) tricklers.push_back(Connect(server.httpPort));
    auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count(), 2.0);
    // The flag must be cleared before the join, or the loop would not end. The sockets are closed
    // after the join, so the thread cannot write to a descriptor number that has been closed and
    // handed out again.
    trickle = false;
    trickler.join();
    for (int fd : idle) ::close(fd);
    for (int fd : tricklers) ::close(fd);
}

TEST(HttpEdge, OpenConnectionsPerAddressAreBounded) {
    ServerProcess server({"--http-max-per-address", "20"});
    std::vector<int> mine;
    for (int i = 0; i < 20; ++i) mine.push_back(Connect(server.httpPort));
    // Let the server take all twenty before the one too many.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The system may complete the TCP handshake before the server has a say, so the refusal is
    // looked for as a close and not as a failed connect.
    int extra = Connect(server.httpPort);
    EXPECT_TRUE(ClosedWithin(extra, 2)) << "the 21st connection from one address stays open";
    // An older connection must not be dropped to make room; the wait is short because it is
    // expected to run out.
    EXPECT_FALSE(ClosedWithin(mine[0], 0.2));
    // Another address is served meanwhile, and the first one again once its connections end.
    int other = Connect(server.httpPort, "127.0.0.2");
    ASSERT_GE(other, 0);
    const std::string health = "GET /v1/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    ::send(other, health.data(), health.size(), MSG_NOSIGNAL);
    // Zero filled and read one byte short, so the buffer stays a terminated string for StatusOf.
    char buf[512] = {};
    pollfd p{other, POLLIN, 0};
    // Waiting with a limit first keeps the recv from blocking forever. A closed connection also
    // wakes poll, but then recv returns 0 and the next check fails.
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    ASSERT_GT(::recv(other, buf, sizeof buf - 1, 0), 0);
    EXPECT_EQ(StatusOf(buf), 200) << buf;
    // Closing these gives the address its places back; the pause below lets the server notice
    // before the new client connects.
    for (int fd : mine) ::close(fd);
    ::close(extra);
    ::close(other);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Api(server.httpPort).Call("GET", "/v1/health").status, 200);
}
