// libFuzzer target for what outside clients send the services: HTTP requests as the router sees them (route,
// token, JSON body) and relay datagrams. Input: byte 0 picks the method and whether a valid token is sent, then
// the path up to the first newline, then the body. Every input meets a fresh fixture (one lobby, one player), so a
// finding replays from its one input. An answer of 500 or above is a finding: the storage here never fails, so
// only a fault of the router or a service (an exception on outside input) gives one. With
// RL_FUZZ_FAILING_STORAGE=1 the fixture's storage throws on every lobby read, and then every input that reaches a
// lobby must be reported (a test checks that the oracle notices).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "services/ApiRouter.h"
#include "services/LobbyService.h"
#include "services/MemoryStorage.h"
#include "net/relay-protocol/RelayProtocol.h"
#include "services/RelayService.h"
#include "services/TokenSigner.h"

namespace {

// Storage that fails the way an unreachable store would, for showing that the oracle reports a 500.
struct FailingStorage : services::MemoryStorage {
    bool failing = false;
    std::optional<services::LobbyRecord> GetLobby(const std::string& id) override {
        if (failing) throw std::runtime_error("storage unavailable");
        return MemoryStorage::GetLobby(id);
    }
};

bool StorageFails() {
    static const bool fails = [] {
        const char* v = std::getenv("RL_FUZZ_FAILING_STORAGE");
        return v && std::string(v) == "1";
    }();
    return fails;
}

struct Fixture {
    FailingStorage storage;
    services::TokenSigner signer{services::crypto::Bytes(32, 7)};
    services::LobbyService lobby{storage, {}, [] { return int64_t{1'000'000}; }};
    services::RelayService relay{storage, {}, [] { return int64_t{1'000'000}; }};
    services::ApiRouter router{lobby, relay, signer, storage, {3600, 0, 0, 0, 0}, [] { return int64_t{1'000'000}; }};
    std::string player = std::string(32, 'a');
    std::string token = signer.IssueToken(player, 1000, 3600);
    std::string lobbyId;

    Fixture() {
        services::CreateLobbyRequest r;
        r.name = "Sala";
        r.maxPlayers = 4;
        r.data["START_KEY"] = {true, "CODE"};
        auto l = lobby.Create(player, r);
        if (l.ok()) lobbyId = l.value().id;
        storage.failing = StorageFails();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Fixture f;
    static const char* methods[] = {"GET", "POST", "DELETE", "PUT"};
    const uint8_t mode = data[0];
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t nl = rest.find('\n');
    services::ApiRequest req;
    req.method = methods[mode & 3];
    req.path = nl == std::string::npos ? rest : rest.substr(0, nl);
    req.body = nl == std::string::npos ? std::string() : rest.substr(nl + 1);
    // "@" in a path stands for the fixture's lobby, so deep routes are reached.
    for (size_t at; (at = req.path.find('@')) != std::string::npos;) req.path.replace(at, 1, f.lobbyId);
    if (mode & 4) req.authorization = "Bearer " + f.token;
    else if (mode & 8) req.authorization = req.body.substr(0, 64);
    req.remote = "127.0.0.1";
    services::ApiResponse r = f.router.Handle(req);
    if (r.status < 200 || r.status > 599) __builtin_trap();
    if (r.status >= 500) {
        std::fprintf(stderr, "%s %s answered %d: %s\n", req.method.c_str(), req.path.c_str(), r.status, r.body.c_str());
        __builtin_trap();
    }

    // The same bytes as relay frames.
    std::string_view frame(reinterpret_cast<const char*>(data), size);
    uint32_t conn = 0;
    std::string_view payload;
    (void)services::relay::PeekType(frame);
    (void)services::relay::DecodeAddressed(frame, conn, payload);
    (void)services::relay::DecodeBind(frame, [](const std::string&, uint32_t) {
        return std::optional<services::crypto::Bytes>(services::crypto::Bytes(32, 1));
    });
    std::string id;
    (void)services::relay::ParsePskIdentity(frame, id, conn);
    (void)f.signer.VerifyToken(std::string(frame), 1000);
    (void)f.signer.VerifyCredential(std::string(frame));
    return 0;
}
