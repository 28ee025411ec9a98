/*
 * Keeps rooms, allocations, rate-limit buckets and back-offs in process memory. A room's full
 * record lives in lobbies_ under its creation sequence; the summaries, name pieces, joinable list,
 * host counts and lookup maps are derived from it. Insert, update and delete change all of these
 * under one exclusive hold of lobbyMutex_, so a reader with a shared hold finds them in agreement.
 * The private index helpers take no lock and rely on the caller's. Allocations and limits have a
 * mutex of their own, and no method holds two.
 */
#include "services/MemoryStorage.h"

#include <algorithm>

namespace services {

// The first number handed out is 1, which leaves 0 free to mean "from the start" and "finished" in
// ScanLobbies.
uint64_t MemoryStorage::NextSequence() {
    std::unique_lock lock(lobbyMutex_);
    return ++sequence_;
}

void MemoryStorage::IndexMembers(const LobbyRecord& lobby, bool add) {
    for (const auto& p : lobby.players) {
        if (add) {
            byPlayer_[p.id].insert(lobby.id);
        } else if (auto it = byPlayer_.find(p.id); it != byPlayer_.end()) {
            it->second.erase(lobby.id);
            if (it->second.empty()) byPlayer_.erase(it);
        }
    }
}

// Gives the room's summary, or the place where it would be inserted if the sequence is absent. An
// insert or erase in summaries_ invalidates the result, so look it up again afterwards.
std::vector<LobbySummary>::iterator MemoryStorage::SummaryOf(uint64_t sequence) {
    return std::lower_bound(summaries_.begin(), summaries_.end(), sequence,
                            [](const LobbySummary& s, uint64_t seq) { return s.sequence < seq; });
}

namespace {
// The n bytes (1 to 3) of s at i, tagged with n so pieces of different lengths never share a key.
uint32_t Gram(std::string_view s, size_t i, size_t n) {
    // "ab" with n = 2 becomes 0x02006162. The cast to uint8_t keeps bytes of 0x80 and above from
    // sign-extending over the tag.
    uint32_t key = uint32_t(n) << 24;
    for (size_t k = 0; k < n; ++k) key |= uint32_t(uint8_t(s[i + k])) << (8 * (n - 1 - k));
    return key;
}
}  // namespace

void MemoryStorage::IndexName(const LobbySummary& lobby, bool add) {
    const std::string_view name(lobby.nameFolded);
    for (size_t n = 1; n <= 3; ++n)
        for (size_t i = 0; i + n <= name.size(); ++i) {
            const uint32_t key = Gram(name, i, n);
            // A name can repeat a piece, as "abab" does with "ab". Adding skips the second one; on
            // removal the first may already have erased the list, so this makes an empty one that
            // is dropped again below.
            std::vector<uint64_t>& list = grams_[key];
            auto at = std::lower_bound(list.begin(), list.end(), lobby.sequence);
            if (add) {
                if (at == list.end() || *at != lobby.sequence) list.insert(at, lobby.sequence);
            } else {
                if (at != list.end() && *at == lobby.sequence) list.erase(at);
                if (list.empty()) grams_.erase(key);
            }
        }
}

// The summary's own state decides whether it is listed, so removal needs the summary as it was
// before a change and adding needs it as it is after.
void MemoryStorage::IndexJoinable(const LobbySummary& lobby, bool add) {
    if (!Joinable(lobby.isPrivate, static_cast<size_t>(lobby.players), lobby.maxPlayers)) return;
    auto at = std::lower_bound(joinable_.begin(), joinable_.end(), lobby.sequence);
    if (add) {
        if (at == joinable_.end() || *at != lobby.sequence) joinable_.insert(at, lobby.sequence);
    } else if (at != joinable_.end() && *at == lobby.sequence) {
        joinable_.erase(at);
    }
}

void MemoryStorage::IndexHost(const LobbyRecord& lobby, bool add) {
    if (add) {
        // A host without an entry starts from zero here; the entry goes away again when the count
        // returns to zero.
        ++hosted_[lobby.hostId];
    } else if (auto it = hosted_.find(lobby.hostId); it != hosted_.end() && --it->second == 0) {
        hosted_.erase(it);
    }
}

size_t MemoryStorage::HostedBy(const std::string& playerId) {
    std::shared_lock lock(lobbyMutex_);
    auto it = hosted_.find(playerId);
    return it == hosted_.end() ? 0 : it->second;
}

Storage::Inserted MemoryStorage::InsertLobby(const LobbyRecord& lobby, size_t hostLimit) {
    std::unique_lock lock(lobbyMutex_);
    // All refusals come before the first write, so a refused room leaves no trace. The host limit
    // is tested under the same lock as the insert, so two simultaneous creations cannot both take
    // the last place.
    if (byId_.count(lobby.id) || byCode_.count(lobby.code) || lobbies_.count(lobby.sequence)) return Inserted::Taken;
    if (auto it = hosted_.find(lobby.hostId); it != hosted_.end() && it->second >= hostLimit) return Inserted::HostFull;
    lobbies_.emplace(lobby.sequence, lobby);
    // Sequences are handed out under an earlier hold of the lock, so rooms may arrive out of
    // order; the search keeps the vector sorted.
    summaries_.insert(SummaryOf(lobby.sequence), LobbySummary::Of(lobby));
    IndexName(*SummaryOf(lobby.sequence), true);
    IndexJoinable(*SummaryOf(lobby.sequence), true);
    byId_.emplace(lobby.id, lobby.sequence);
    byCode_.emplace(lobby.code, lobby.id);
    IndexMembers(lobby, true);
    IndexHost(lobby, true);
    return Inserted::Yes;
}

std::optional<LobbyRecord> MemoryStorage::GetLobby(const std::string& id) {
    std::shared_lock lock(lobbyMutex_);
    auto it = byId_.find(id);
    if (it == byId_.end()) return std::nullopt;
    return lobbies_.at(it->second);
}

std::optional<std::string> MemoryStorage::LobbyIdByCode(const std::string& code) {
    std::shared_lock lock(lobbyMutex_);
    auto it = byCode_.find(code);
    if (it == byCode_.end()) return std::nullopt;
    return it->second;
}

Result<LobbyRecord> MemoryStorage::UpdateLobby(const std::string& id, const Change<LobbyRecord>& change) {
    std::unique_lock lock(lobbyMutex_);
    auto it = byId_.find(id);
    if (it == byId_.end()) return LobbyNotFound();
    LobbyRecord& stored = lobbies_.at(it->second);
    // The change works on a copy, so an error leaves the room and its indexes as they were. It
    // runs under the exclusive lock, so no other writer comes between reading and storing.
    LobbyRecord copy = stored;
    if (auto error = change(copy)) return *error;
    // Identity fields are the storage's keys; a change may not move them.
    copy.id = stored.id;
    copy.code = stored.code;
    copy.sequence = stored.sequence;
    // The old members and host must leave the indexes while stored still names them; after the
    // assignment their entries could no longer be found.
    IndexMembers(stored, false);
    IndexHost(stored, false);
    stored = std::move(copy);
    IndexMembers(stored, true);
    IndexHost(stored, true);
    LobbySummary& summary = *SummaryOf(stored.sequence);
    // Taken out by the old summary and put back by the new one: a public room of 4 going from 3 to
    // 4 players leaves the list and is not added again.
    IndexJoinable(summary, false);
    // Reindexing is skipped for an unchanged name because it touches many lists: a 20-byte name
    // has 20 + 19 + 18 = 57 pieces.
    if (summary.nameFolded != stored.nameFolded) {
        IndexName(summary, false);
        summary = LobbySummary::Of(stored);
        IndexName(summary, true);
    } else {
        summary = LobbySummary::Of(stored);
    }
    IndexJoinable(summary, true);
    return stored;
}

bool MemoryStorage::DeleteLobby(const std::string& id) {
    std::unique_lock lock(lobbyMutex_);
    auto it = byId_.find(id);
    if (it == byId_.end()) return false;
    auto node = lobbies_.find(it->second);
    // The indexes are cleared from the record and summary they were built from, so both must
    // outlive these steps and are erased last.
    IndexMembers(node->second, false);
    IndexHost(node->second, false);
    byCode_.erase(node->second.code);
    auto summary = SummaryOf(node->first);
    IndexName(*summary, false);
    IndexJoinable(*summary, false);
    summaries_.erase(summary);
    lobbies_.erase(node);
    byId_.erase(it);
    return true;
}

// Walks rooms strictly beyond after, with 0 meaning from the start. Returns 0 when the rooms ran
// out or visit stopped the walk, otherwise the last sequence examined, to be passed back as after.
// A budget of 0 sets no limit. Both callbacks run under the shared lock.
uint64_t MemoryStorage::ScanLobbies(uint64_t after, bool oldestFirst,
                                    const std::function<bool(const LobbySummary&)>& keep,
                                    const std::function<bool(const LobbyRecord&)>& visit, const ScanHints& hints,
                                    size_t budget) {
    // Everything is at hand here: keep is as cheap as any test of the hints, so only the name index uses them.
    const std::string_view nameHint = hints.nameContains;
    std::shared_lock lock(lobbyMutex_);
    size_t examined = 0;
    uint64_t last = 0;
    bool outOfBudget = false;
    // False when the walk ends here: the visitor has enough, or the budget is spent.
    auto examine = [&](const LobbySummary& s) {
        // Tested before a room is examined, so the budget counts as spent only if another room
        // remains: with a budget of 2, two rooms return 0 and three return the second one's
        // sequence.
        if (budget && examined == budget) {
            outOfBudget = true;
            return false;
        }
        ++examined;
        last = s.sequence;
        // A room that keep rejects continues the walk without its full record being looked up.
        return !keep(s) || visit(lobbies_.at(s.sequence));
    };
    // A name search walks the rooms that have the hint's rarest piece (a piece nobody has means no room matches);
    // the room list's own query walks the joinable rooms.
    const std::vector<uint64_t>* shortest = nullptr;
    if (!nameHint.empty()) {
        // The hint "abcd" is looked up as "abc" and "bcd". A room may have a piece without the
        // whole text, so keep still has to test the name. Pieces come from folded names, so the
        // hint must be folded too.
        const size_t n = std::min<size_t>(3, nameHint.size());
        for (size_t i = 0; i + n <= nameHint.size(); ++i) {
            auto it = grams_.find(Gram(nameHint, i, n));
            if (it == grams_.end()) return 0;
            if (!shortest || it->second.size() < shortest->size()) shortest = &it->second;
        }
    } else if (hints.JoinableOnly()) {
        shortest = &joinable_;
    }
    if (shortest) {
        if (oldestFirst) {
            for (auto it = std::upper_bound(shortest->begin(), shortest->end(), after); it != shortest->end(); ++it)
                if (!examine(*SummaryOf(*it))) break;
        } else {
            // With rooms 3, 5, 8 and after = 5, the search stops at 5 and the decrement steps to
            // 3; oldest first would go to 8. This holds even if room 5 has since been deleted.
            auto it = after == 0 ? shortest->end() : std::lower_bound(shortest->begin(), shortest->end(), after);
            while (it != shortest->begin())
                if (!examine(*SummaryOf(*--it))) break;
        }
        return outOfBudget ? last : 0;
    }
    if (oldestFirst) {
        auto it = std::upper_bound(summaries_.begin(), summaries_.end(), after,
                                   [](uint64_t seq, const LobbySummary& s) { return seq < s.sequence; });
        for (; it != summaries_.end(); ++it)
            if (!examine(*it)) break;
    } else {
        auto it = after == 0 ? summaries_.end() : SummaryOf(after);
        while (it != summaries_.begin())
            if (!examine(*--it)) break;
    }
    return outOfBudget ? last : 0;
}

std::vector<std::string> MemoryStorage::LobbiesOfPlayer(const std::string& playerId) {
    std::shared_lock lock(lobbyMutex_);
    std::vector<std::string> ids;
    auto it = byPlayer_.find(playerId);
    if (it == byPlayer_.end()) return ids;
    // Oldest membership first, so a clean-up walks them in a stable order.
    std::vector<std::pair<uint64_t, std::string>> ordered;
    // The set has no order of its own; pairing each id with its room's creation sequence gives the
    // sort its key.
    for (const auto& id : it->second) ordered.emplace_back(byId_.at(id), id);
    std::sort(ordered.begin(), ordered.end());
    for (auto& [seq, id] : ordered) ids.push_back(std::move(id));
    return ids;
}

size_t MemoryStorage::LobbyCount() {
    std::shared_lock lock(lobbyMutex_);
    return lobbies_.size();
}

bool MemoryStorage::InsertAllocation(const AllocationRecord& allocation) {
    std::lock_guard lock(allocationMutex_);
    if (allocations_.count(allocation.id) || byJoinCode_.count(allocation.joinCode)) return false;
    allocations_.emplace(allocation.id, allocation);
    byJoinCode_.emplace(allocation.joinCode, allocation.id);
    return true;
}

std::optional<AllocationRecord> MemoryStorage::GetAllocation(const std::string& id) {
    std::lock_guard lock(allocationMutex_);
    auto it = allocations_.find(id);
    if (it == allocations_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> MemoryStorage::AllocationIdByJoinCode(const std::string& joinCode) {
    std::lock_guard lock(allocationMutex_);
    auto it = byJoinCode_.find(joinCode);
    if (it == byJoinCode_.end()) return std::nullopt;
    return it->second;
}

Result<AllocationRecord> MemoryStorage::UpdateAllocation(const std::string& id, const Change<AllocationRecord>& change) {
    std::lock_guard lock(allocationMutex_);
    auto it = allocations_.find(id);
    if (it == allocations_.end()) return Error{"allocation not found", kReasonAllocationNotFound};
    AllocationRecord copy = it->second;
    // The change runs with allocationMutex_ held, and that mutex is not recursive, so calling an
    // allocation method from it would deadlock. An error discards the copy.
    if (auto error = change(copy)) return *error;
    copy.id = it->second.id;
    copy.joinCode = it->second.joinCode;
    it->second = std::move(copy);
    return it->second;
}

bool MemoryStorage::DeleteAllocation(const std::string& id) {
    std::lock_guard lock(allocationMutex_);
    auto it = allocations_.find(id);
    if (it == allocations_.end()) return false;
    byJoinCode_.erase(it->second.joinCode);
    allocations_.erase(it);
    return true;
}

std::vector<AllocationRecord> MemoryStorage::ListAllocations() {
    std::lock_guard lock(allocationMutex_);
    std::vector<AllocationRecord> all;
    all.reserve(allocations_.size());
    for (const auto& [id, a] : allocations_) all.push_back(a);
    return all;
}

// Token bucket: a new key starts with burst tokens, each allowed call takes one, and a refused
// call takes nothing. At 2 tokens per second an empty bucket allows a call again after 500 ms.
bool MemoryStorage::TakeToken(const std::string& key, double burst, double perSecond, int64_t nowMs) {
    std::lock_guard lock(limitMutex_);
    if (nowMs - lastBucketPruneMs_ > 60'000) {
        lastBucketPruneMs_ = nowMs;
        // Dropping a refilled bucket loses nothing, since a new one for the same key starts full
        // as well.
        std::erase_if(buckets_, [&](const auto& b) { return nowMs >= b.second.fullAtMs; });
    }
    auto [it, fresh] = buckets_.try_emplace(key, Bucket{burst, nowMs, nowMs});
    Bucket& b = it->second;
    if (!fresh) {
        // A clock that steps back adds no tokens, and lastMs never moves back, so the same stretch
        // of time is not credited twice.
        b.tokens = std::min(burst, b.tokens + std::max<int64_t>(0, nowMs - b.lastMs) / 1000.0 * perSecond);
        b.lastMs = std::max(b.lastMs, nowMs);
    }
    const bool allowed = b.tokens >= 1.0;
    if (allowed) b.tokens -= 1.0;
    const double missing = burst - b.tokens;
    // With burst 5, 2 tokens per second and one token missing, this is lastMs + 501; the extra
    // millisecond covers the truncated fraction. Without a refill rate the bucket never fills, so
    // pruning must never drop it.
    b.fullAtMs = perSecond > 0 ? b.lastMs + static_cast<int64_t>(missing / perSecond * 1000.0) + 1 : INT64_MAX;
    return allowed;
}

int64_t MemoryStorage::BackoffWaitMs(const std::string& key, int64_t nowMs) {
    std::lock_guard lock(limitMutex_);
    auto it = backoffs_.find(key);
    if (it == backoffs_.end()) return 0;
    return std::max<int64_t>(0, it->second.blockedUntilMs - nowMs);
}

void MemoryStorage::BackoffFailed(const std::string& key, int64_t nowMs, const BackoffSettings& settings) {
    std::lock_guard lock(limitMutex_);
    if (nowMs - lastBackoffPruneMs_ > 60'000) {
        lastBackoffPruneMs_ = nowMs;
        std::erase_if(backoffs_, [&](const auto& e) { return nowMs > e.second.forgetAtMs; });
    }
    Backoff& e = backoffs_[key];
    // Pruning runs at most about once a minute, so an entry past its time can still be here and
    // must start over.
    if (e.failures > 0 && nowMs - e.lastMs > settings.forgetMs) e = Backoff{};
    ++e.failures;
    e.lastMs = nowMs;
    e.forgetAtMs = nowMs + settings.forgetMs;
    const int over = e.failures - settings.freeFailures;
    if (over <= 0) return;
    // With 3 free failures and firstMs 1000, the fourth failure waits 1000 ms, the fifth 2000 and
    // the sixth 4000, up to longestMs. The shift stops at 30 so that a long run of failures cannot
    // exceed the type's width.
    const int64_t wait = std::min(settings.longestMs, settings.firstMs << std::min(over - 1, 30));
    e.blockedUntilMs = nowMs + wait;
    // A wait longer than forgetMs keeps the entry until it ends; pruning would otherwise lift the
    // block early.
    e.forgetAtMs = std::max(e.forgetAtMs, e.blockedUntilMs);
}

}  // namespace services
