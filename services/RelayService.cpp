/*
 * Creates relay allocations, hands out join codes and connection ids, and removes allocations that
 * are no longer served. CreateAllocation stores a record with a random key, and Join adds a fresh
 * connection id to it; both return a grant with a key derived for that one connection. The relay
 * server reads the same records, so an id has to be stored before its holder can bind.
 */
#include "services/RelayService.h"

#include <algorithm>
#include <unordered_map>

#include "net/relay-protocol/Crypto.h"
#include "services/LobbyService.h"
#include "net/relay-protocol/RelayProtocol.h"

namespace services {

namespace {
// Joins four random bytes, highest first: 0, 0, 1, 2 gives 258. Zero becomes 1, so 0 is never
// handed out.
uint32_t RandomConnectionId() {
    crypto::Bytes b = crypto::RandomBytes(4);
    uint32_t v = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    return v == 0 ? 1 : v;
}

// Must derive the key as RelayServer::KeyFor does, from the allocation key, its id and the
// connection id; otherwise the relay would refuse the bind.
std::string KeyFor(const AllocationRecord& a, uint32_t connectionId) {
    auto key = crypto::Base64UrlDecode(a.keyBase64);
    crypto::Bytes bytes(key->begin(), key->end());
    return crypto::Base64UrlEncode(relay::ConnectionKey(bytes, a.id, connectionId));
}
}  // namespace

RelayService::RelayService(Storage& storage, RelaySettings settings, std::function<int64_t()> nowMs)
    : storage_(storage), settings_(std::move(settings)), nowMs_(std::move(nowMs)),
      playerJoins_(storage, "relay-joins-player", settings_.joinBurstPerPlayer, settings_.joinsPerSecondPerPlayer),
      allocationJoins_(storage, "relay-joins-allocation", settings_.joinBurstPerAllocation,
                       settings_.joinsPerSecondPerAllocation) {}

Result<RelayGrant> RelayService::CreateAllocation(const std::string& playerId, int maxConnections) {
    if (maxConnections < 1 || maxConnections > settings_.maxConnectionsLimit)
        return Invalid("maxConnections must be between 1 and " + std::to_string(settings_.maxConnectionsLimit));
    AllocationRecord a;
    a.hostPlayerId = playerId;
    a.maxConnections = maxConnections;
    a.hostConnectionId = RandomConnectionId();
    a.keyBase64 = crypto::Base64UrlEncode(crypto::RandomBytes(32));
    a.createdMs = nowMs_();
    a.relayId = settings_.relayId;
    a.relayHost = settings_.publicHost;
    a.relayPort = settings_.publicPort;
    // A refused insert is tried again with a new id and a new code, up to 16 times. The rest of
    // the record, key included, stays the same.
    for (int attempt = 0; attempt < 16; ++attempt) {
        a.id = crypto::Hex(crypto::RandomBytes(16));
        a.joinCode = crypto::RandomText(LobbyService::kCodeAlphabet, 8);
        if (storage_.InsertAllocation(a)) {
            RelayGrant grant{a, a.hostConnectionId, KeyFor(a, a.hostConnectionId)};
            return grant;
        }
    }
    return Error{"no free join code; try again", kReasonConflict};
}

Result<std::string> RelayService::JoinCode(const std::string& playerId, const std::string& allocationId) {
    auto a = storage_.GetAllocation(allocationId);
    if (!a) return Error{"allocation not found", kReasonAllocationNotFound};
    if (a->hostPlayerId != playerId) return Forbidden("only the allocation's host may read its join code");
    return a->joinCode;
}

Result<RelayGrant> RelayService::Join(const std::string& playerId, const std::string& joinCode) {
    std::string code;
    for (char c : joinCode) code += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    // Codes are matched in upper case, so "ab" finds "AB". Input longer than 16 characters is not
    // looked up.
    auto id = code.size() <= 16 ? storage_.AllocationIdByJoinCode(code) : std::nullopt;
    if (!id) return Error{"join code not found", kReasonJoinCodeNotFound};
    const int64_t now = nowMs_();
    // When the player's limit refuses, the allocation's limiter is not asked.
    if (!playerJoins_.Allow(playerId, now) || !allocationJoins_.Allow(*id, now))
        return Error{"too many joins; retry later", kReasonRateLimited};
    uint32_t connection = 0;
    auto updated = storage_.UpdateAllocation(*id, [&](AllocationRecord& a) -> std::optional<Error> {
        auto& issued = a.issuedConnections;
        // Expired ids go first so they do not count against the cap. With maxConnections 4, eight
        // live ids are allowed and the next join is refused.
        std::erase_if(issued, [&](const IssuedConnection& c) { return !c.LiveAt(now, settings_.issuedTtlMs); });
        if (issued.size() >= 2 * static_cast<size_t>(a.maxConnections))
            return Error{"the allocation is full", kReasonLobbyFull};
        auto taken = [&](uint32_t c) {
            return c == a.hostConnectionId ||
                   std::any_of(issued.begin(), issued.end(), [c](const IssuedConnection& i) { return i.id == c; });
        };
        // Draws again while the id belongs to the host or to another joiner, since a shared id
        // would also mean a shared key.
        do connection = RandomConnectionId();
        while (taken(connection));
        issued.push_back({connection, now, false});
        return std::nullopt;
    });
    if (!updated.ok()) {
        // Full is passed on as it is; other failures are reported as an unknown code.
        if (updated.reason == kReasonLobbyFull) return Error(updated.error, updated.reason);
        return Error{"join code not found", kReasonJoinCodeNotFound};
    }
    RelayGrant grant{updated.value(), connection, KeyFor(updated.value(), connection)};
    return grant;
}

size_t RelayService::Sweep() {
    const int64_t now = nowMs_();
    size_t removed = 0;
    // Remembers the answer for each relay, so RelayAlive is asked once per relay in a sweep. This
    // process's own relay counts as running without being asked.
    std::unordered_map<std::string, bool> alive{{settings_.relayId, true}};
    for (const auto& a : storage_.ListAllocations()) {
        auto known = alive.find(a.relayId);
        if (known == alive.end()) known = alive.emplace(a.relayId, storage_.RelayAlive(a.relayId)).first;
        // With the default limit, an allocation without a bound host is kept at an age of 60000 ms
        // and deleted at 60001. One whose relay has stopped goes at any age.
        if ((!a.hostBound && now - a.createdMs > settings_.bindTimeoutMs) || !known->second)
            removed += storage_.DeleteAllocation(a.id);
    }
    return removed;
}

}  // namespace services
