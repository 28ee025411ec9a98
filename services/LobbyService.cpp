/*
 * Holds the rules of the lobby: who may create, see, join, keep alive and delete rooms, on top of
 * a Storage that keeps the records. Changes to an existing room run as callbacks inside
 * Storage::UpdateLobby, where a returned Error refuses the change and nullopt accepts it. Queries
 * walk the rooms by creation sequence: HintsOf gives the storage ranges to narrow the scan,
 * Matches makes the decision, and a cursor carries the position to the next page. A room's
 * heartbeat time governs both its listing and its removal: Query leaves out rooms silent for
 * longer than hideAfterMs, and Sweep deletes those past deleteAfterMs.
 */
#include "services/LobbyService.h"

#include <algorithm>
#include <charconv>

#include "net/relay-protocol/Crypto.h"

namespace services {

namespace {

// Valid UTF-8 without control characters: names are shown to other players, and the lobby writer copies them
// into its answers as they are.
bool IsCleanText(std::string_view s) {
    static constexpr uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};  // smallest code point for each length
    size_t i = 0;
    while (i < s.size()) {
        uint8_t c = static_cast<uint8_t>(s[i]);
        // The lead byte's top bits give the length: 110 two bytes, 1110 three, 11110 four.
        // Anything else, such as a stray continuation byte (10xxxxxx), gives 0 and is refused.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // The length test must precede the loop below, which reads up to s[i + len - 1]; a
        // sequence cut off at the end of the text is refused here.
        if (len == 0 || i + len > s.size()) return false;
        if (len == 1 && (c < 0x20 || c == 0x7F)) return false;
        // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. Each continuation byte then adds six bits. For example C3 A9 gives 3,
        // then 3 * 64 + 0x29 = 0xE9.
        uint32_t cp = len == 1 ? c : c & (0x7Fu >> len);
        for (size_t k = 1; k < len; ++k) {
            const uint8_t b = static_cast<uint8_t>(s[i + k]);
            if ((b >> 6) != 2) return false;
            cp = (cp << 6) | (b & 0x3Fu);
        }
        // Overlong forms (a control character in disguise), UTF-16 surrogates and code points past U+10FFFF are not UTF-8.
        if (cp < kShortest[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
        i += len;
    }
    return true;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }


// Room names are short: a plain loop beats the library's search, which pays for two calls per candidate.
bool Contains(std::string_view hay, std::string_view needle) {
    if (needle.empty()) return true;
    if (needle.size() > hay.size()) return false;
    const char first = needle[0];
    // The last start at which needle still fits, which keeps hay[i + k] in bounds. The size test
    // above keeps this unsigned subtraction from wrapping.
    const size_t last = hay.size() - needle.size();
    for (size_t i = 0; i <= last; ++i) {
        if (hay[i] != first) continue;
        size_t k = 1;
        while (k < needle.size() && hay[i + k] == needle[k]) ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

template <class T>
bool Compare(const T& a, QueryOp op, const T& b) {
    switch (op) {
        case QueryOp::Eq: return a == b;
        case QueryOp::Ne: return a != b;
        case QueryOp::Lt: return a < b;
        case QueryOp::Le: return a <= b;
        case QueryOp::Gt: return a > b;
        case QueryOp::Ge: return a >= b;
        // CONTAINS has no meaning for an ordered comparison: Query refuses it on numeric fields,
        // and Matches handles it for names before coming here.
        case QueryOp::Contains: return false;
    }
    return false;
}

// The token holds the position and the direction: sequence 42, newest first, is "42:d" in
// base64url after the "c1." prefix. The filters are not in it, so a client sends them again with
// each page.
std::string EncodeCursor(uint64_t sequence, bool oldestFirst) {
    return "c1." + crypto::Base64UrlEncode(std::to_string(sequence) + (oldestFirst ? ":a" : ":d"));
}

// Accepts only what EncodeCursor can write, in the same direction. The sequence may already be
// overwritten when this returns false, so use it only on success.
bool DecodeCursor(const std::string& token, bool oldestFirst, uint64_t& sequence) {
    std::string_view t(token);
    if (!t.starts_with("c1.")) return false;
    auto text = crypto::Base64UrlDecode(t.substr(3));
    // The shortest valid text is one digit and the two-character direction, which also makes the
    // substr below valid.
    if (!text || text->size() < 3) return false;
    std::string_view body(*text);
    if (body.substr(body.size() - 2) != (oldestFirst ? ":a" : ":d")) return false;
    body.remove_suffix(2);
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), sequence);
    // Zero is refused because Query passes 0 to the scan to mean the beginning.
    return ec == std::errc() && end == body.data() + body.size() && sequence > 0;
}

}  // namespace

// Folds ASCII letters only, whatever the locale, and keeps the length; bytes of longer UTF-8
// characters stay as they are. Stored names and filter texts must go through this same function,
// or name filters stop matching.
std::string LobbyService::Fold(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = Lower(c);
    return out;
}

// The methods below read the time only through nowMs_, so the caller decides which clock counts.
LobbyService::LobbyService(Storage& storage, LobbySettings settings, std::function<int64_t()> nowMs)
    : storage_(storage), settings_(settings), nowMs_(std::move(nowMs)) {}

// Everything is validated before the storage is touched, so a refused request uses up no sequence
// number. The creator becomes both host and first player and takes one of the maxPlayers places.
Result<LobbyRecord> LobbyService::Create(const std::string& playerId, const CreateLobbyRequest& request) {
    if (request.name.empty() || request.name.size() > kMaxNameBytes || !IsCleanText(request.name))
        return Invalid("name must be 1 to 100 bytes of text");
    if (request.maxPlayers < 1 || request.maxPlayers > settings_.maxPlayersLimit)
        return Invalid("maxPlayers must be between 1 and " + std::to_string(settings_.maxPlayersLimit));
    if (request.data.size() > kMaxDataKeys) return Invalid("at most 32 data keys");
    size_t dataBytes = 0;
    for (const auto& [key, value] : request.data) {
        if (key.empty() || key.size() > kMaxKeyBytes || !IsCleanText(key)) return Invalid("data keys must be 1 to 64 bytes");
        if (value.value.size() > kMaxValueBytes || !IsCleanText(value.value))
            return Invalid("data value of " + key + " is too long or not text");
        // Keys count too, and member-only values as much as public ones.
        dataBytes += key.size() + value.value.size();
    }
    if (dataBytes > settings_.maxDataBytes)
        return Invalid("room data may hold at most " + std::to_string(settings_.maxDataBytes) + " bytes in all");
    const int64_t now = nowMs_();
    LobbyRecord lobby;
    lobby.name = request.name;
    lobby.nameFolded = Fold(request.name);
    lobby.maxPlayers = request.maxPlayers;
    lobby.isPrivate = request.isPrivate;
    lobby.data = request.data;
    lobby.hostId = playerId;
    lobby.players.push_back({playerId, now});
    lobby.createdMs = lobby.updatedMs = lobby.heartbeatMs = now;
    // Codes are short, so a collision is possible: draw again.
    for (int attempt = 0; attempt < 16; ++attempt) {
        lobby.id = crypto::Hex(crypto::RandomBytes(16));
        lobby.code = crypto::RandomText(kCodeAlphabet, kCodeLength);
        // Each attempt draws a fresh sequence, so a collision leaves a gap. Sequences order the
        // rooms; they do not count them.
        lobby.sequence = storage_.NextSequence();
        // The rooms-per-host limit is tested by the insert itself: two creates at once (on two processes, say)
        // cannot both take the host's last place.
        switch (storage_.InsertLobby(lobby, static_cast<size_t>(settings_.maxRoomsPerHost))) {
            case Storage::Inserted::Yes: return lobby;
            case Storage::Inserted::HostFull:
                return Forbidden("a player hosts at most " + std::to_string(settings_.maxRoomsPerHost) +
                                 " rooms at once; delete one first");
            // This break leaves only the switch, so the loop goes on with a new id and code.
            case Storage::Inserted::Taken: break;
        }
    }
    return Error{"no free room code; try again", kReasonConflict};
}

// The final word on whether a room is listed. All filters must hold, and private rooms never
// match, not even for their members.
bool LobbyService::Matches(const LobbySummary& lobby, const QueryRequest& request, int64_t now) const {
    if (lobby.isPrivate) return false;
    // A room exactly hideAfterMs old is still listed; HintsOf uses the same boundary, and the two
    // must change together.
    if (now - lobby.heartbeatMs > settings_.hideAfterMs) return false;
    for (const auto& f : request.filters) {
        switch (f.field) {
            case QueryField::AvailableSlots:
                if (!Compare<int64_t>(lobby.maxPlayers - lobby.players, f.op, f.number)) return false;
                break;
            case QueryField::MaxPlayers:
                if (!Compare<int64_t>(lobby.maxPlayers, f.op, f.number)) return false;
                break;
            case QueryField::Name:
                // Names are compared in folded form on both sides, so even EQ ignores ASCII case.
                if (f.op == QueryOp::Contains) {
                    if (!Contains(lobby.nameFolded, f.folded)) return false;
                } else if (!Compare<std::string_view>(lobby.nameFolded, f.op, f.folded)) {
                    return false;
                }
                break;
        }
    }
    return true;
}

// Restates the request as ranges for the storage. They may be looser than Matches but must not be
// tighter, or rooms that match would be lost. For example slots GE 2 and LT 5 give 2 to 4.
ScanHints LobbyService::HintsOf(const QueryRequest& request, int64_t now) const {
    ScanHints h;
    h.publicOnly = true;
    h.heartbeatFromMs = now - settings_.hideAfterMs;
    // Each numeric test narrows a range (NE cannot, and is left to Matches alone).
    auto narrow = [](int64_t& atLeast, int64_t& atMost, QueryOp op, int64_t v) {
        // v - 1 or v + 1 would overflow at these limits, which is undefined for signed integers.
        // The empty range 1 to 0 stays empty whatever filters follow, since later ones can only
        // raise the lower end and lower the upper.
        if ((op == QueryOp::Lt && v == INT64_MIN) || (op == QueryOp::Gt && v == INT64_MAX)) {
            atLeast = 1, atMost = 0;  // nothing fits
            return;
        }
        if (op == QueryOp::Eq || op == QueryOp::Ge || op == QueryOp::Gt)
            atLeast = std::max(atLeast, op == QueryOp::Gt ? v + 1 : v);
        if (op == QueryOp::Eq || op == QueryOp::Le || op == QueryOp::Lt)
            atMost = std::min(atMost, op == QueryOp::Lt ? v - 1 : v);
    };
    for (const auto& f : request.filters) {
        switch (f.field) {
            case QueryField::AvailableSlots: narrow(h.slotsAtLeast, h.slotsAtMost, f.op, f.number); break;
            case QueryField::MaxPlayers: narrow(h.maxPlayersAtLeast, h.maxPlayersAtMost, f.op, f.number); break;
            case QueryField::Name:
                // A name equal to a text also contains it.
                if ((f.op == QueryOp::Contains || f.op == QueryOp::Eq) && f.folded.size() > h.nameContains.size())
                    h.nameContains = f.folded;
                break;
        }
    }
    return h;
}

// The player id is unused: everyone gets the same rooms, and hiding member-only values is left to
// whoever writes the answer.
Result<QueryPage> LobbyService::Query(const std::string&, const QueryRequest& request) {
    if (request.count < 1 || request.count > kMaxPageSize) return Invalid("count must be between 1 and 100");
    // The parser accepts any operator with any field, so this pairing is checked here.
    for (const auto& f : request.filters)
        if (f.op == QueryOp::Contains && f.field != QueryField::Name) return Invalid("CONTAINS applies to Name only");
    uint64_t after = 0;
    if (!request.continuationToken.empty() && !DecodeCursor(request.continuationToken, request.oldestFirst, after))
        return Invalid("continuationToken is not one this query returned");

    const int64_t now = nowMs_();
    QueryPage page;
    bool more = false;
    // The cursor is the creation sequence of the last room returned, so rooms created or deleted meanwhile never
    // shift the next page: newer rooms sort before the cursor, deleted ones simply are not visited.
    auto keep = [&](const LobbySummary& lobby) { return Matches(lobby, request, now); };
    ScanHints hints = HintsOf(request, now);
    // The visitor takes a page, then one room more to learn that there is a next page.
    hints.enough = static_cast<size_t>(request.count) + 1;
    // A page also ends early when its answer grows large (rooms may carry kilobytes of public data).
    size_t answerBytes = 0;
    const uint64_t resume = storage_.ScanLobbies(after, request.oldestFirst, keep, [&](const LobbyRecord& lobby) {
        // With count 2 the third matching room lands here: it is not returned but proves there is
        // more, and the cursor stays on the second, so the next page begins with the third.
        if (static_cast<int>(page.results.size()) == request.count) {
            more = true;
            return false;
        }
        // An estimate of the JSON size, with fixed allowances for field names and punctuation;
        // member-only values are not counted.
        size_t bytes = 256 + lobby.name.size() + 40 * lobby.players.size();
        for (const auto& [key, v] : lobby.data)
            if (!v.memberOnly) bytes += 48 + key.size() + v.value.size();
        // The first room is taken however large it is. Otherwise a single big room would give an
        // empty page and the query could never get past it.
        if (!page.results.empty() && answerBytes + bytes > settings_.maxAnswerBytes) {
            more = true;
            return false;
        }
        answerBytes += bytes;
        page.results.push_back(lobby);
        return true;
    }, hints, settings_.scanBudget);
    // A page cut short by the scan budget continues after the last room examined, matching or not.
    if (more) page.continuationToken = EncodeCursor(page.results.back().sequence, request.oldestFirst);
    else if (resume) page.continuationToken = EncodeCursor(resume, request.oldestFirst);
    return page;
}

// Returns the whole record, room code and member-only values included; the caller must hide them
// from a player who is not a member.
Result<LobbyRecord> LobbyService::Get(const std::string& playerId, const std::string& lobbyId) {
    auto lobby = storage_.GetLobby(lobbyId);
    if (!lobby) return LobbyNotFound();
    if (lobby->isPrivate && !lobby->IsMember(playerId)) return Forbidden("private lobby; join it by its code");
    return *lobby;
}

// Membership and free places are tested inside the update, on the record being changed, not on a
// copy read earlier. It does not look at isPrivate, so callers must settle access first.
Result<LobbyRecord> LobbyService::AddMember(const std::string& playerId, const std::string& lobbyId) {
    const int64_t now = nowMs_();
    return storage_.UpdateLobby(lobbyId, [&](LobbyRecord& lobby) -> std::optional<Error> {
        // Tested before the capacity, so a member who joins again succeeds even when the room is
        // full.
        if (lobby.IsMember(playerId)) return std::nullopt;  // joining twice changes nothing
        if (lobby.AvailableSlots() <= 0) return Error{"lobby is full", kReasonLobbyFull};
        lobby.players.push_back({playerId, now});
        lobby.updatedMs = now;
        return std::nullopt;
    });
}

Result<LobbyRecord> LobbyService::Join(const std::string& playerId, const std::string& lobbyId) {
    auto lobby = storage_.GetLobby(lobbyId);
    if (!lobby) return LobbyNotFound();
    if (lobby->isPrivate && !lobby->IsMember(playerId)) return Forbidden("private lobby; join it by its code");
    return AddMember(playerId, lobbyId);
}

// Knowing the code is the permission, so a private room is joined without the check that Join
// makes.
Result<LobbyRecord> LobbyService::JoinByCode(const std::string& playerId, const std::string& code) {
    std::string normal;
    // Codes are matched in upper case, so players may type them in either case.
    for (char c : code) normal += Upper(c);
    // An unusable code gets the same answer as an unknown one, without a storage lookup.
    if (normal.empty() || normal.size() > 16) return LobbyNotFound();
    auto id = storage_.LobbyIdByCode(normal);
    if (!id) return LobbyNotFound();
    return AddMember(playerId, *id);
}

Result<void> LobbyService::Heartbeat(const std::string& playerId, const std::string& lobbyId) {
    const int64_t now = nowMs_();
    auto r = storage_.UpdateLobby(lobbyId, [&](LobbyRecord& lobby) -> std::optional<Error> {
        if (lobby.hostId != playerId) return Forbidden("only the host may send heartbeats");
        // updatedMs is left alone: a heartbeat keeps the room listed but is no change to its
        // content.
        lobby.heartbeatMs = now;
        return std::nullopt;
    });
    // The update yields a record that this caller does not need; only its error and reason are
    // carried over.
    if (!r.ok()) return Error(r.error, r.reason);
    return Ok();
}

Result<void> LobbyService::Delete(const std::string& playerId, const std::string& lobbyId) {
    auto lobby = storage_.GetLobby(lobbyId);
    if (!lobby) return LobbyNotFound();
    if (lobby->hostId != playerId) return Forbidden("only the host may delete the lobby");
    // The room may have gone since it was read above; the caller then gets the same not-found
    // answer.
    if (!storage_.DeleteLobby(lobbyId)) return LobbyNotFound();
    return Ok();
}

// Players may remove themselves and the host may remove anyone. A host who leaves keeps hostId,
// and with it the right to send heartbeats and delete the room.
Result<void> LobbyService::RemovePlayer(const std::string& playerId, const std::string& lobbyId,
                                         const std::string& targetId) {
    const int64_t now = nowMs_();
    auto r = storage_.UpdateLobby(lobbyId, [&](LobbyRecord& lobby) -> std::optional<Error> {
        // The permission test comes first, so a player who is not the host learns nothing about
        // whether another id is in the room.
        if (targetId != playerId && lobby.hostId != playerId)
            return Forbidden("only the host may remove another player");
        auto it = std::find_if(lobby.players.begin(), lobby.players.end(),
                               [&](const LobbyPlayer& p) { return p.id == targetId; });
        if (it == lobby.players.end()) return Error{"player is not in the lobby", kReasonPlayerNotFound};
        lobby.players.erase(it);
        lobby.updatedMs = now;
        return std::nullopt;
    });
    if (!r.ok()) return Error(r.error, r.reason);
    return Ok();
}

std::vector<std::string> LobbyService::Joined(const std::string& playerId) { return storage_.LobbiesOfPlayer(playerId); }

// Collects the ids of stale rooms first and deletes them once the scan is over, so the walk is not
// disturbed by its own deletions.
size_t LobbyService::Sweep() {
    const int64_t now = nowMs_();
    std::vector<std::string> stale;
    // In budgeted pieces, so a room write never waits for a walk over every room.
    uint64_t after = 0;
    ScanHints hints;
    // The hint follows the test in the scan below: with deleteAfterMs 60000 and now 100000, a
    // heartbeat at 40000 stays and one at 39999 goes.
    hints.heartbeatBeforeMs = now - settings_.deleteAfterMs;
    // Zero means both start at the beginning and nothing left to scan, so the test has to come
    // after the first piece.
    do {
        after = storage_.ScanLobbies(
            after, true, [&](const LobbySummary& s) { return now - s.heartbeatMs > settings_.deleteAfterMs; },
            [&](const LobbyRecord& lobby) {
                stale.push_back(lobby.id);
                return true;
            },
            hints, settings_.scanBudget);
    } while (after != 0);
    size_t removed = 0;
    // Counts only the rooms this call deleted; one that is already gone adds nothing.
    for (const auto& id : stale) removed += storage_.DeleteLobby(id) ? 1 : 0;
    return removed;
}

}  // namespace services
