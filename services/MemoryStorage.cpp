#include "services/MemoryStorage.h"

#include <algorithm>

namespace services {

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

std::vector<LobbySummary>::iterator MemoryStorage::SummaryOf(uint64_t sequence) {
    return std::lower_bound(summaries_.begin(), summaries_.end(), sequence,
                            [](const LobbySummary& s, uint64_t seq) { return s.sequence < seq; });
}

namespace {
uint32_t Trigram(std::string_view s, size_t i) {
    return (uint32_t(uint8_t(s[i])) << 16) | (uint32_t(uint8_t(s[i + 1])) << 8) | uint8_t(s[i + 2]);
}
}  // namespace

void MemoryStorage::IndexName(const LobbySummary& lobby, bool add) {
    const std::string_view name(lobby.nameFolded);
    for (size_t i = 0; i + 3 <= name.size(); ++i) {
        const uint32_t key = Trigram(name, i);
        std::vector<uint64_t>& list = trigrams_[key];
        auto at = std::lower_bound(list.begin(), list.end(), lobby.sequence);
        if (add) {
            if (at == list.end() || *at != lobby.sequence) list.insert(at, lobby.sequence);
        } else if (at != list.end() && *at == lobby.sequence) {
            list.erase(at);
            if (list.empty()) trigrams_.erase(key);
        }
    }
}

bool MemoryStorage::InsertLobby(const LobbyRecord& lobby) {
    std::unique_lock lock(lobbyMutex_);
    if (byId_.count(lobby.id) || byCode_.count(lobby.code) || lobbies_.count(lobby.sequence)) return false;
    lobbies_.emplace(lobby.sequence, lobby);
    summaries_.insert(SummaryOf(lobby.sequence), LobbySummary::Of(lobby));
    IndexName(*SummaryOf(lobby.sequence), true);
    byId_.emplace(lobby.id, lobby.sequence);
    byCode_.emplace(lobby.code, lobby.id);
    IndexMembers(lobby, true);
    return true;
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
    LobbyRecord copy = stored;
    if (auto error = change(copy)) return *error;
    // Identity fields are the storage's keys; a change may not move them.
    copy.id = stored.id;
    copy.code = stored.code;
    copy.sequence = stored.sequence;
    IndexMembers(stored, false);
    stored = std::move(copy);
    IndexMembers(stored, true);
    LobbySummary& summary = *SummaryOf(stored.sequence);
    if (summary.nameFolded != stored.nameFolded) {
        IndexName(summary, false);
        summary = LobbySummary::Of(stored);
        IndexName(summary, true);
    } else {
        summary = LobbySummary::Of(stored);
    }
    return stored;
}

bool MemoryStorage::DeleteLobby(const std::string& id) {
    std::unique_lock lock(lobbyMutex_);
    auto it = byId_.find(id);
    if (it == byId_.end()) return false;
    auto node = lobbies_.find(it->second);
    IndexMembers(node->second, false);
    byCode_.erase(node->second.code);
    auto summary = SummaryOf(node->first);
    IndexName(*summary, false);
    summaries_.erase(summary);
    lobbies_.erase(node);
    byId_.erase(it);
    return true;
}

void MemoryStorage::ScanLobbies(uint64_t after, bool oldestFirst, const std::function<bool(const LobbySummary&)>& keep,
                                const std::function<bool(const LobbyRecord&)>& visit, std::string_view nameHint) {
    std::shared_lock lock(lobbyMutex_);
    if (nameHint.size() >= 3) {
        // Walk the rooms that have the hint's rarest piece; a piece nobody has means no room matches.
        const std::vector<uint64_t>* shortest = nullptr;
        for (size_t i = 0; i + 3 <= nameHint.size(); ++i) {
            auto it = trigrams_.find(Trigram(nameHint, i));
            if (it == trigrams_.end()) return;
            if (!shortest || it->second.size() < shortest->size()) shortest = &it->second;
        }
        auto visitSequence = [&](uint64_t seq) {
            auto s = SummaryOf(seq);
            return !keep(*s) || visit(lobbies_.at(seq));
        };
        if (oldestFirst) {
            for (auto it = std::upper_bound(shortest->begin(), shortest->end(), after); it != shortest->end(); ++it)
                if (!visitSequence(*it)) return;
        } else {
            auto it = after == 0 ? shortest->end() : std::lower_bound(shortest->begin(), shortest->end(), after);
            while (it != shortest->begin())
                if (!visitSequence(*--it)) return;
        }
        return;
    }
    if (oldestFirst) {
        auto it = std::upper_bound(summaries_.begin(), summaries_.end(), after,
                                   [](uint64_t seq, const LobbySummary& s) { return seq < s.sequence; });
        for (; it != summaries_.end(); ++it)
            if (keep(*it) && !visit(lobbies_.at(it->sequence))) return;
    } else {
        auto it = after == 0 ? summaries_.end() : SummaryOf(after);
        while (it != summaries_.begin()) {
            --it;
            if (keep(*it) && !visit(lobbies_.at(it->sequence))) return;
        }
    }
}

std::vector<std::string> MemoryStorage::LobbiesOfPlayer(const std::string& playerId) {
    std::shared_lock lock(lobbyMutex_);
    std::vector<std::string> ids;
    auto it = byPlayer_.find(playerId);
    if (it == byPlayer_.end()) return ids;
    // Oldest membership first, so a clean-up walks them in a stable order.
    std::vector<std::pair<uint64_t, std::string>> ordered;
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

}  // namespace services
