#include "services/RedisStorage.h"

#include <hiredis/hiredis.h>
#include <openssl/sha.h>

#include <poll.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>
#include <thread>
#include <unordered_set>

#include <nlohmann/json.hpp>

namespace services {

using nlohmann::json;

// ---------------------------------------------------------------------------------------------------------------
// Address

Result<RedisAddress> RedisAddress::Parse(const std::string& url) {
    RedisAddress a;
    const Error bad("--storage expects memory, redis://HOST:PORT[/DB] or unix:PATH[?db=N]", kReasonValidation);
    auto database = [&](std::string_view text) {
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), a.database);
        return ec == std::errc() && end == text.data() + text.size() && a.database >= 0 && a.database < 1 << 16;
    };
    std::string_view rest(url);
    if (rest.starts_with("unix:")) {
        rest.remove_prefix(5);
        if (size_t q = rest.find("?db="); q != std::string_view::npos) {
            if (!database(rest.substr(q + 4))) return bad;
            rest = rest.substr(0, q);
        }
        if (rest.empty() || rest.front() != '/') return bad;
        a.host = std::string(rest);
        a.port = 0;
    } else {
        if (!rest.starts_with("redis://")) return bad;
        rest.remove_prefix(8);
        // A password in the address would end up in shell histories, process lists and logs.
        if (rest.find('@') != std::string_view::npos)
            return Error("--storage takes no password; set RODALIVRE_REDIS_PASSWORD instead", kReasonValidation);
        std::string_view hostPort = rest.substr(0, rest.find('/'));
        if (hostPort.size() < rest.size() && !database(rest.substr(hostPort.size() + 1))) return bad;
        size_t colon = hostPort.rfind(':');
        if (colon == std::string_view::npos || colon == 0) return bad;
        std::string_view host = hostPort.substr(0, colon), port = hostPort.substr(colon + 1);
        if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), a.port);
        if (ec != std::errc() || end != port.data() + port.size() || a.port < 1 || a.port > 65535) return bad;
        a.host = std::string(host);
    }
    if (const char* pw = std::getenv("RODALIVRE_REDIS_PASSWORD"); pw && *pw) a.password = pw;
    return a;
}

std::string RedisAddress::Describe() const {
    if (port == 0) return "unix:" + host + (database ? "?db=" + std::to_string(database) : "");
    return "redis://" + host + ":" + std::to_string(port) + "/" + std::to_string(database);
}

// ---------------------------------------------------------------------------------------------------------------
// Record forms

namespace {

// Reads a stored lobby record straight into a LobbyRecord as the parser meets each value, without building a
// document first (a query reads one record per room it returns). Strict: every field present with its type, or the
// record is refused; fields it does not know are passed over.
class LobbyReader {
public:
    explicit LobbyReader(LobbyRecord& lobby) : l_(lobby) {}

    bool Complete() const { return seen_ == kAll; }

    bool null() { return Scalar(Value{}); }
    bool boolean(bool b) { return Scalar(Value{Type::Bool, b}); }
    bool number_integer(json::number_integer_t n) {
        return Scalar(Value{Type::Integer, false, n, n >= 0 ? static_cast<uint64_t>(n) : 0});
    }
    bool number_unsigned(json::number_unsigned_t n) {
        if (n > static_cast<uint64_t>(INT64_MAX)) return Scalar(Value{Type::Unsigned, false, 0, n});
        return Scalar(Value{Type::Integer, false, static_cast<int64_t>(n), n});
    }
    bool number_float(json::number_float_t, const json::string_t&) { return Scalar(Value{Type::Float}); }
    bool string(json::string_t& s) { return Scalar(Value{Type::String, false, 0, 0, &s}); }
    bool binary(json::binary_t&) { return Scalar(Value{}); }
    bool key(json::string_t& k) {
        key_ = std::move(k);
        return true;
    }
    bool start_object(std::size_t) {
        if (stack_.empty()) return Push(Where::Top);
        switch (stack_.back()) {
            case Where::Top:
                if (key_ == "data") return Mark(seen_, 10, true) && Push(Where::Data);
                return Unknown(kTopFields) && Push(Where::Skip);
            case Where::Data:
                dataKey_ = key_;
                entry_ = {};
                entrySeen_ = 0;
                return Push(Where::DataValue);
            case Where::Players:
                l_.players.emplace_back();
                entrySeen_ = 0;
                return Push(Where::Player);
            case Where::DataValue: return Unknown(kDataFields) && Push(Where::Skip);
            case Where::Player: return Unknown(kPlayerFields) && Push(Where::Skip);
            case Where::Skip: return Push(Where::Skip);
        }
        return false;
    }
    bool end_object() {
        const Where done = stack_.back();
        stack_.pop_back();
        if (done == Where::Top) return true;
        if (done == Where::DataValue) {
            if (entrySeen_ != 3) return false;
            l_.data[dataKey_] = std::move(entry_);
        }
        if (done == Where::Player && entrySeen_ != 3) return false;
        return true;
    }
    bool start_array(std::size_t) {
        if (stack_.empty()) return false;
        switch (stack_.back()) {
            case Where::Top:
                if (key_ == "players") return Mark(seen_, 11, true) && Push(Where::Players);
                return Unknown(kTopFields) && Push(Where::Skip);
            case Where::DataValue: return Unknown(kDataFields) && Push(Where::Skip);
            case Where::Player: return Unknown(kPlayerFields) && Push(Where::Skip);
            case Where::Skip: return Push(Where::Skip);
            case Where::Data:
            case Where::Players: return false;
        }
        return false;
    }
    bool end_array() {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    enum class Where { Top, Data, DataValue, Players, Player, Skip };
    enum class Type { Null, Bool, Integer, Unsigned, Float, String };
    struct Value {
        Type type = Type::Null;
        bool boolean = false;
        int64_t integer = 0;
        uint64_t unsignedValue = 0;
        json::string_t* text = nullptr;
    };
    static constexpr const char* kTopFields[] = {"id",   "code",    "name",    "hostId", "max",     "private",
                                                 "seq",  "created", "updated", "heartbeat", "data", "players"};
    static constexpr const char* kDataFields[] = {"member", "value"};
    static constexpr const char* kPlayerFields[] = {"id", "joined"};
    static constexpr uint32_t kAll = (1u << 12) - 1;

    bool Push(Where w) {
        stack_.push_back(w);
        return true;
    }
    // A container under a key: fine where the key is not one of ours (it is passed over), wrong where it is.
    template <size_t N>
    bool Unknown(const char* const (&fields)[N]) const {
        for (const char* f : fields)
            if (key_ == f) return false;
        return true;
    }
    static bool Text(const Value& v, std::string& out) {
        if (v.type != Type::String) return false;
        out = std::move(*v.text);
        return true;
    }
    static bool Integer(const Value& v, int64_t& out) {
        if (v.type != Type::Integer) return false;
        out = v.integer;
        return true;
    }
    static bool Int(const Value& v, int& out) {
        if (v.type != Type::Integer || v.integer < INT32_MIN || v.integer > INT32_MAX) return false;
        out = static_cast<int>(v.integer);
        return true;
    }
    static bool Bool(const Value& v, bool& out) {
        if (v.type != Type::Bool) return false;
        out = v.boolean;
        return true;
    }
    bool Mark(uint32_t& seen, int bit, bool ok) {
        seen |= 1u << bit;
        return ok;
    }
    bool Scalar(const Value& v) {
        if (stack_.empty()) return false;
        switch (stack_.back()) {
            case Where::Top:
                if (key_ == "id") return Mark(seen_, 0, Text(v, l_.id));
                if (key_ == "code") return Mark(seen_, 1, Text(v, l_.code));
                if (key_ == "name") return Mark(seen_, 2, Text(v, l_.name));
                if (key_ == "hostId") return Mark(seen_, 3, Text(v, l_.hostId));
                if (key_ == "max") return Mark(seen_, 4, Int(v, l_.maxPlayers));
                if (key_ == "private") return Mark(seen_, 5, Bool(v, l_.isPrivate));
                if (key_ == "seq") {
                    if (v.type != Type::Integer && v.type != Type::Unsigned) return false;
                    if (v.type == Type::Integer && v.integer < 0) return false;
                    l_.sequence = v.unsignedValue;
                    return Mark(seen_, 6, true);
                }
                if (key_ == "created") return Mark(seen_, 7, Integer(v, l_.createdMs));
                if (key_ == "updated") return Mark(seen_, 8, Integer(v, l_.updatedMs));
                if (key_ == "heartbeat") return Mark(seen_, 9, Integer(v, l_.heartbeatMs));
                return key_ != "data" && key_ != "players";
            case Where::DataValue:
                if (key_ == "member") return Mark(entrySeen_, 0, Bool(v, entry_.memberOnly));
                if (key_ == "value") return Mark(entrySeen_, 1, Text(v, entry_.value));
                return true;
            case Where::Player:
                if (key_ == "id") return Mark(entrySeen_, 0, Text(v, l_.players.back().id));
                if (key_ == "joined") return Mark(entrySeen_, 1, Integer(v, l_.players.back().joinedMs));
                return true;
            case Where::Data:
            case Where::Players: return false;
            case Where::Skip: return true;
        }
        return false;
    }

    LobbyRecord& l_;
    std::vector<Where> stack_;
    std::string key_, dataKey_;
    LobbyDataValue entry_;
    uint32_t seen_ = 0, entrySeen_ = 0;
};

}  // namespace

std::string RedisStorage::Encode(const LobbyRecord& l) {
    json players = json::array();
    for (const auto& p : l.players) players.push_back(json{{"id", p.id}, {"joined", p.joinedMs}});
    json data = json::object();
    for (const auto& [key, v] : l.data) data[key] = json{{"member", v.memberOnly}, {"value", v.value}};
    const json record{{"id", l.id},           {"code", l.code},         {"name", l.name},
                {"hostId", l.hostId},   {"max", l.maxPlayers},    {"private", l.isPrivate},
                {"players", players},   {"data", data},           {"seq", l.sequence},
                {"created", l.createdMs}, {"updated", l.updatedMs}, {"heartbeat", l.heartbeatMs}};
    // Stored as MessagePack: a query reads one record per room it returns, and reading it is several times faster
    // than reading the same fields from JSON text. The scripts read it with Redis's own cmsgpack.
    std::string out;
    json::to_msgpack(record, nlohmann::detail::output_adapter<char>(out));
    return out;
}

std::optional<LobbyRecord> RedisStorage::DecodeLobby(std::string_view text) {
    LobbyRecord l;
    LobbyReader reader(l);
    // Records written as JSON text (before they were MessagePack) are still read: a JSON record starts with '{',
    // which in MessagePack would be a small number, never a record.
    const auto format = text.starts_with('{') ? json::input_format_t::json : json::input_format_t::msgpack;
    if (!json::sax_parse(text.data(), text.data() + text.size(), &reader, format) || !reader.Complete())
        return std::nullopt;
    l.nameFolded = l.name;
    for (char& c : l.nameFolded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return l;
}

std::string RedisStorage::Encode(const AllocationRecord& a) {
    json issued = json::array();
    for (const auto& c : a.issuedConnections) issued.push_back(json::array({c.id, c.issuedMs, c.bound}));
    return json{{"id", a.id},
                {"joinCode", a.joinCode},
                {"key", a.keyBase64},
                {"host", a.hostPlayerId},
                {"hostConnection", a.hostConnectionId},
                {"max", a.maxConnections},
                {"issued", issued},
                {"created", a.createdMs},
                {"hostBound", a.hostBound},
                {"relayId", a.relayId},
                {"relayHost", a.relayHost},
                {"relayPort", a.relayPort}}
        .dump();
}

std::optional<AllocationRecord> RedisStorage::DecodeAllocation(std::string_view text) {
    json j = json::parse(text, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    try {
        AllocationRecord a;
        a.id = j.at("id").get<std::string>();
        a.joinCode = j.at("joinCode").get<std::string>();
        a.keyBase64 = j.at("key").get<std::string>();
        a.hostPlayerId = j.at("host").get<std::string>();
        a.hostConnectionId = j.at("hostConnection").get<uint32_t>();
        a.maxConnections = j.at("max").get<int>();
        for (const auto& c : j.at("issued"))
            a.issuedConnections.push_back({c.at(0).get<uint32_t>(), c.at(1).get<int64_t>(), c.at(2).get<bool>()});
        a.createdMs = j.at("created").get<int64_t>();
        a.hostBound = j.at("hostBound").get<bool>();
        a.relayId = j.at("relayId").get<std::string>();
        a.relayHost = j.at("relayHost").get<std::string>();
        a.relayPort = j.at("relayPort").get<int>();
        return a;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

namespace {

// The pieces of one, two and three bytes of a folded name, each once: where the name index lists the room.
std::vector<std::string> NamePieces(std::string_view name) {
    std::vector<std::string> pieces;
    for (size_t n = 1; n <= 3; ++n)
        for (size_t i = 0; i + n <= name.size(); ++i) pieces.emplace_back(name.substr(i, n));
    std::sort(pieces.begin(), pieces.end());
    pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());
    return pieces;
}

std::string SummaryText(const LobbyRecord& l) {
    return std::to_string(l.sequence) + ' ' + std::to_string(l.heartbeatMs) + ' ' + std::to_string(l.maxPlayers) + ' ' +
           std::to_string(l.players.size()) + ' ' + (l.isPrivate ? '1' : '0') + ' ' + l.nameFolded;
}

bool ParseSummary(std::string_view text, LobbySummary& s) {
    const char* p = text.data();
    const char* end = p + text.size();
    auto number = [&](auto& out) {
        auto [next, ec] = std::from_chars(p, end, out);
        if (ec != std::errc() || next == end || *next != ' ') return false;
        p = next + 1;
        return true;
    };
    int priv = 0;
    if (!number(s.sequence) || !number(s.heartbeatMs) || !number(s.maxPlayers) || !number(s.players) || !number(priv))
        return false;
    s.isPrivate = priv != 0;
    s.nameFolded.assign(p, end);
    return true;
}

// Server-side scripts: each runs as one atomic step on the server.
struct Script {
    const char* body;
    std::string sha;
    explicit Script(const char* text) : body(text) {
        unsigned char digest[SHA_DIGEST_LENGTH];
        SHA1(reinterpret_cast<const unsigned char*>(text), std::char_traits<char>::length(text), digest);
        static const char* hex = "0123456789abcdef";
        for (unsigned char b : digest) {
            sha += hex[b >> 4];
            sha += hex[b & 15];
        }
    }
};

// KEYS: lobby, code, by-sequence, summaries, hosted, heartbeats, and the joinable rooms when the room is one. ARGV:
// record, id, sequence, summary, host, most rooms the host may hold, how many member keys follow, the member keys,
// then the name index's keys of the room's name.
// Returns 1 when stored, 0 when the id or code is taken, 2 when the host holds enough rooms.
const Script kInsertLobby(R"lua(
if redis.call('EXISTS', KEYS[1]) == 1 or redis.call('EXISTS', KEYS[2]) == 1 then return 0 end
if (tonumber(redis.call('HGET', KEYS[5], ARGV[5])) or 0) >= tonumber(ARGV[6]) then return 2 end
redis.call('SET', KEYS[1], ARGV[1])
redis.call('SET', KEYS[2], ARGV[2])
redis.call('ZADD', KEYS[3], ARGV[3], ARGV[2])
redis.call('HSET', KEYS[4], ARGV[2], ARGV[4])
redis.call('HINCRBY', KEYS[5], ARGV[5], 1)
redis.call('ZADD', KEYS[6], string.match(ARGV[4], '^%d+ (%-?%d+) '), ARGV[2])
if KEYS[7] then redis.call('ZADD', KEYS[7], ARGV[3], ARGV[2] .. '\n' .. ARGV[1]) end
local members = tonumber(ARGV[7])
for i = 8, 7 + members do redis.call('SADD', ARGV[i], ARGV[2]) end
for i = 8 + members, #ARGV do redis.call('ZADD', ARGV[i], ARGV[3], ARGV[2]) end
return 1
)lua");

// KEYS: lobby, by-sequence, summaries, hosted, heartbeats, joinable rooms. ARGV: id, code key prefix, member key
// prefix, name index key prefix
const Script kDeleteLobby(R"lua(
local text = redis.call('GET', KEYS[1])
if not text then return 0 end
redis.call('ZREM', KEYS[6], ARGV[1] .. '\n' .. text)
local l
if string.sub(text, 1, 1) == '{' then l = cjson.decode(text) else l = cmsgpack.unpack(text) end
redis.call('DEL', KEYS[1])
local codeKey = ARGV[2] .. l.code
if redis.call('GET', codeKey) == ARGV[1] then redis.call('DEL', codeKey) end
redis.call('ZREM', KEYS[2], ARGV[1])
redis.call('ZREM', KEYS[5], ARGV[1])
local summary = redis.call('HGET', KEYS[3], ARGV[1])
if summary then
  local name = string.match(summary, '^%d+ %-?%d+ %-?%d+ %d+ %d (.*)$') or ''
  for n = 1, 3 do
    for i = 1, #name - n + 1 do redis.call('ZREM', ARGV[4] .. string.sub(name, i, i + n - 1), ARGV[1]) end
  end
end
redis.call('HDEL', KEYS[3], ARGV[1])
if redis.call('HINCRBY', KEYS[4], l.hostId, -1) <= 0 then redis.call('HDEL', KEYS[4], l.hostId) end
for _, p in ipairs(l.players) do redis.call('SREM', ARGV[3] .. p.id, ARGV[1]) end
return 1
)lua");

// A room query as one step on the server: walks the creation order from a cursor, tests each room's summary against
// the hints, and returns the records of those that pass, so a page is one round trip and only wanted rooms travel.
// With a searched text it walks, instead of the creation order, the rooms whose name holds the text's rarest piece
// of three bytes (or fewer, for a shorter text), in the same order: the name index, as the memory store has one.
// Asked only for rooms whose last heartbeat is older than a time (the sweeper's walk), it takes them from the
// heartbeat index and puts them in creation order, unless there are very many (then it walks as any query does).
// KEYS: by-sequence, summaries. ARGV: after (0: from the start), '1' oldest first, most rooms to examine, most rooms
// to return, lobby key prefix, then the hints: a text the folded name contains ('' for any), '1' public only,
// heartbeat from, heartbeat before, slots at least, at most, capacity at least, at most; then the name index's key
// prefix and the heartbeat index's key.
// Returns how many rooms were examined, the last one's sequence, 1 when the walk reached the end (else 0), then the
// summary and record of each room that passed.
const Script kQuery(R"lua(
local oldest, budget, wanted, prefix = ARGV[2] == '1', tonumber(ARGV[3]), tonumber(ARGV[4]), ARGV[5]
local hint, publicOnly = ARGV[6], ARGV[7] == '1'
local hbFrom, hbBefore = tonumber(ARGV[8]), tonumber(ARGV[9])
local slotsMin, slotsMax, maxMin, maxMax = tonumber(ARGV[10]), tonumber(ARGV[11]), tonumber(ARGV[12]), tonumber(ARGV[13])
local examined, last, atEnd, found = 0, ARGV[1], 0, 0
local passed, keys = {}, {}
-- The sequence of a room's summary, and whether the room passes the hints.
local function test(s)
  local seq, hb, max, players, private, name = string.match(s, '^(%d+) (%-?%d+) (%-?%d+) (%d+) (%d) (.*)$')
  if not seq then return nil, false end
  hb, max = tonumber(hb), tonumber(max)
  local slots = max - tonumber(players)
  return seq, (not publicOnly or private == '0') and hb >= hbFrom and hb < hbBefore and slots >= slotsMin and
    slots <= slotsMax and max >= maxMin and max <= maxMax and (hint == '' or string.find(name, hint, 1, true) ~= nil)
end
local function pass(s, id)
  found = found + 1
  passed[found] = s
  keys[found] = prefix .. id
end
local function answer()
  local out = {examined, last, atEnd}
  if found > 0 then
    local records = redis.call('MGET', unpack(keys))
    for i = 1, found do
      out[#out + 1] = passed[i]
      out[#out + 1] = records[i]
    end
  end
  return out
end

if hint == '' and hbBefore < 9007199254740992 then
  local stale = redis.call('ZRANGEBYSCORE', ARGV[15], '-inf', '(' .. ARGV[9], 'LIMIT', 0, 4097)
  if #stale <= 4096 then
    local rooms, cursor = {}, tonumber(ARGV[1])
    if #stale > 0 then
      local sums = redis.call('HMGET', KEYS[2], unpack(stale))
      for i = 1, #stale do
        local seq = sums[i] and string.match(sums[i], '^(%d+) ')
        local n = tonumber(seq)
        if n and (cursor == 0 or (oldest and n > cursor) or (not oldest and n < cursor)) then
          rooms[#rooms + 1] = {n, seq, stale[i], sums[i]}
        end
      end
      table.sort(rooms, function(a, b) if oldest then return a[1] < b[1] end return a[1] > b[1] end)
    end
    local k = 0
    while k < #rooms and examined < budget and found < wanted do
      k = k + 1
      examined = examined + 1
      last = rooms[k][2]
      local _, ok = test(rooms[k][4])
      if ok then pass(rooms[k][4], rooms[k][3]) end
    end
    if k == #rooms then atEnd = 1 end
    return answer()
  end
end

local walk = KEYS[1]
if hint ~= '' then
  local n, fewest = math.min(3, #hint), nil
  for i = 1, #hint - n + 1 do
    local key = ARGV[14] .. string.sub(hint, i, i + n - 1)
    local count = redis.call('ZCARD', key)
    if count == 0 then return {0, ARGV[1], 1} end
    if not fewest or count < fewest then walk, fewest = key, count end
  end
end
-- Ids come in chunks: the first as large as the rooms wanted (a page of open rooms ends there), later ones larger.
local chunk = wanted
local function after(cursor, n)
  if oldest then return redis.call('ZRANGEBYSCORE', walk, '(' .. cursor, '+inf', 'LIMIT', 0, n) end
  if cursor == '0' then return redis.call('ZREVRANGEBYSCORE', walk, '+inf', '-inf', 'LIMIT', 0, n) end
  return redis.call('ZREVRANGEBYSCORE', walk, '(' .. cursor, '-inf', 'LIMIT', 0, n)
end
while examined < budget and found < wanted do
  local ask = math.min(chunk, budget - examined)
  chunk = math.min(chunk * 4, 256)
  local ids = after(last, ask)
  if #ids == 0 then
    atEnd = 1
    break
  end
  local sums = redis.call('HMGET', KEYS[2], unpack(ids))
  local k = 0
  while k < #ids and found < wanted do
    k = k + 1
    examined = examined + 1
    local seq, ok = nil, false
    if sums[k] then seq, ok = test(sums[k]) end
    if seq then
      last = seq
      if ok then pass(sums[k], ids[k]) end
    else
      -- No summary to read the sequence from (never left so by the scripts that write them): ask the order itself.
      last = redis.call('ZSCORE', walk, ids[k])
      if not last then return redis.error_reply('room order changed during a scan') end
      last = string.format('%d', tonumber(last))
    end
  end
  if k == #ids and #ids < ask then
    atEnd = 1
    break
  end
end
-- Out of budget exactly at the last room: say it is the end, as a walk that went one room further would know.
if atEnd == 0 and found < wanted and #after(last, 1) == 0 then atEnd = 1 end
return answer()
)lua");

// Adds the rooms of one step of a walk over the summaries to the name and heartbeat indexes (rooms stored before
// there were those). KEYS: summaries, heartbeats. ARGV: the walk's cursor, the name index's key prefix. Returns the
// next cursor ('0': done).
const Script kIndexRooms(R"lua(
local step = redis.call('HSCAN', KEYS[1], ARGV[1], 'COUNT', 200)
local list = step[2]
for i = 1, #list, 2 do
  local seq, hb, name = string.match(list[i + 1], '^(%d+) (%-?%d+) %-?%d+ %d+ %d (.*)$')
  if seq then
    redis.call('ZADD', KEYS[2], hb, list[i])
    for n = 1, 3 do
      for k = 1, #name - n + 1 do redis.call('ZADD', ARGV[2] .. string.sub(name, k, k + n - 1), seq, list[i]) end
    end
  end
end
return step[1]
)lua");

// Adds the joinable rooms among one step of a walk over the creation order to the joinable rooms' index (rooms stored
// before there was one). KEYS: by-sequence, summaries, joinable rooms. ARGV: the walk's first rank, the lobby key
// prefix. Returns the next rank, or -1 when done.
const Script kIndexJoinable(R"lua(
local start = tonumber(ARGV[1])
local ids = redis.call('ZRANGE', KEYS[1], start, start + 199, 'WITHSCORES')
for i = 1, #ids, 2 do
  local s = redis.call('HGET', KEYS[2], ids[i])
  local max, players, private
  if s then max, players, private = string.match(s, '^%d+ %-?%d+ (%-?%d+) (%d+) (%d) ') end
  if private == '0' and tonumber(players) < tonumber(max) then
    local text = redis.call('GET', ARGV[2] .. ids[i])
    if text then redis.call('ZADD', KEYS[3], ids[i + 1], ids[i] .. '\n' .. text) end
  end
end
if #ids < 400 then return -1 end
return start + 200
)lua");

// One step of a walk over the joinable rooms' index that drops every entry which is no longer the room's stored
// record (a room deleted or changed by a process that did not keep this index). KEYS: joinable rooms. ARGV: the walk's
// first rank, how many entries, the lobby key prefix. Returns the next rank (0: the walk starts again) and how many
// entries were dropped.
const Script kTidyJoinable(R"lua(
local start = tonumber(ARGV[1])
local entries = redis.call('ZRANGE', KEYS[1], start, start + tonumber(ARGV[2]) - 1)
local dropped = 0
for _, e in ipairs(entries) do
  local cut = string.find(e, '\n', 1, true)
  local text = cut and redis.call('GET', ARGV[3] .. string.sub(e, 1, cut - 1))
  if not text or string.sub(e, cut + 1) ~= text then
    redis.call('ZREM', KEYS[1], e)
    dropped = dropped + 1
  end
end
if #entries < tonumber(ARGV[2]) then return {0, dropped} end
return {start + #entries - dropped, dropped}
)lua");

// KEYS: allocation, join code, all allocations. ARGV: record, id
const Script kInsertAllocation(R"lua(
if redis.call('EXISTS', KEYS[1]) == 1 or redis.call('EXISTS', KEYS[2]) == 1 then return 0 end
redis.call('SET', KEYS[1], ARGV[1])
redis.call('SET', KEYS[2], ARGV[2])
redis.call('SADD', KEYS[3], ARGV[2])
return 1
)lua");

// KEYS: allocation, all allocations. ARGV: id, join code key prefix
const Script kDeleteAllocation(R"lua(
local text = redis.call('GET', KEYS[1])
if not text then return 0 end
local a = cjson.decode(text)
redis.call('DEL', KEYS[1])
local codeKey = ARGV[2] .. a.joinCode
if redis.call('GET', codeKey) == ARGV[1] then redis.call('DEL', codeKey) end
redis.call('SREM', KEYS[2], ARGV[1])
return 1
)lua");

// KEYS: bucket. ARGV: burst, per second, now (ms). 1 when a token was taken.
const Script kTakeToken(R"lua(
local burst, rate, now = tonumber(ARGV[1]), tonumber(ARGV[2]), tonumber(ARGV[3])
local b = redis.call('HMGET', KEYS[1], 't', 'ms')
local t, ms = tonumber(b[1]), tonumber(b[2])
if not t or not ms then t = burst ms = now end
if now > ms then
  t = math.min(burst, t + (now - ms) / 1000 * rate)
  ms = now
end
local ok = 0
if t >= 1 then
  t = t - 1
  ok = 1
end
redis.call('HSET', KEYS[1], 't', string.format('%.17g', t), 'ms', string.format('%d', ms))
local ttl = 86400000
if rate > 0 then ttl = math.ceil((burst - t) / rate * 1000) + 1000 end
redis.call('PEXPIRE', KEYS[1], ttl)
return ok
)lua");

// KEYS: back-off. ARGV: now, free failures, first, longest, forget (ms)
const Script kBackoffFailed(R"lua(
local now, free, first, longest, forget =
  tonumber(ARGV[1]), tonumber(ARGV[2]), tonumber(ARGV[3]), tonumber(ARGV[4]), tonumber(ARGV[5])
local e = redis.call('HMGET', KEYS[1], 'f', 'ms', 'u')
local f, ms, u = tonumber(e[1]) or 0, tonumber(e[2]) or 0, tonumber(e[3]) or 0
if f > 0 and now - ms > forget then
  f = 0
  u = 0
end
f = f + 1
local over = f - free
if over > 0 then u = now + math.min(longest, first * 2 ^ math.min(over - 1, 30)) end
redis.call('HSET', KEYS[1], 'f', f, 'ms', string.format('%d', now), 'u', string.format('%d', u))
redis.call('PEXPIRE', KEYS[1], math.max(forget, u - now) + 1000)
return 0
)lua");

using ReplyPtr = std::unique_ptr<redisReply, void (*)(void*)>;

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Connections

class RedisStorage::Connection {
public:
    Connection(const RedisAddress& address, int64_t commandTimeoutMs) {
        const timeval connectTimeout{0, 500'000};
        // Owned from the first moment: a failed connect, login or SELECT throws out of this constructor, and the
        // context (its socket and buffers) must go with it, or every try during an outage would leak one.
        context_.reset(address.port == 0
                           ? redisConnectUnixWithTimeout(address.host.c_str(), connectTimeout)
                           : redisConnectWithTimeout(address.host.c_str(), address.port, connectTimeout));
        if (!context_) throw StorageUnavailable("cannot reach " + address.Describe());
        if (context_->err) throw StorageUnavailable("cannot reach " + address.Describe() + ": " + context_->errstr);
        const timeval commandTimeout{static_cast<time_t>(commandTimeoutMs / 1000),
                                     static_cast<suseconds_t>(commandTimeoutMs % 1000 * 1000)};
        redisSetTimeout(context_.get(), commandTimeout);
        if (!address.password.empty()) Command({"AUTH", address.password});
        if (address.database != 0) Command({"SELECT", std::to_string(address.database)});
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    /// Queues a command (pipelined; read its answer with Read)
    void Append(const std::vector<std::string>& args) {
        std::vector<const char*> argv;
        std::vector<size_t> lengths;
        for (const auto& a : args) {
            argv.push_back(a.data());
            lengths.push_back(a.size());
        }
        if (redisAppendCommandArgv(context_.get(), static_cast<int>(args.size()), argv.data(), lengths.data()) != REDIS_OK)
            Fail();
    }
    /// The next answer; an error answer throws unless allowError
    ReplyPtr Read(bool allowError = false) {
        void* raw = nullptr;
        if (redisGetReply(context_.get(), &raw) != REDIS_OK || !raw) Fail();
        ReplyPtr reply(static_cast<redisReply*>(raw), freeReplyObject);
        if (reply->type == REDIS_REPLY_ERROR && !allowError) {
            broken = true;
            throw StorageUnavailable("redis answered " + std::string(reply->str, reply->len));
        }
        return reply;
    }
    ReplyPtr Command(const std::vector<std::string>& args, bool allowError = false) {
        Append(args);
        return Read(allowError);
    }
    /// Runs a script by its digest, sending its text only when the server does not have it (first use, a restart)
    ReplyPtr Eval(const Script& script, const std::vector<std::string>& keys, const std::vector<std::string>& args) {
        std::vector<std::string> command{"EVALSHA", script.sha, std::to_string(keys.size())};
        command.insert(command.end(), keys.begin(), keys.end());
        command.insert(command.end(), args.begin(), args.end());
        ReplyPtr reply = Command(command, true);
        if (reply->type == REDIS_REPLY_ERROR && std::string_view(reply->str, reply->len).starts_with("NOSCRIPT")) {
            command[0] = "EVAL";
            command[1] = script.body;
            reply = Command(command, true);
        }
        if (reply->type == REDIS_REPLY_ERROR) {
            broken = true;
            throw StorageUnavailable("redis answered " + std::string(reply->str, reply->len));
        }
        return reply;
    }

    /// True when nothing is waiting to be read (a closed connection reads as ready)
    bool Idle() const {
        pollfd p{context_->fd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 0;
    }

    bool broken = false;

private:
    [[noreturn]] void Fail() {
        broken = true;
        throw StorageUnavailable(context_->errstr[0] ? context_->errstr : "connection lost");
    }
    struct Free {
        void operator()(redisContext* c) const { redisFree(c); }
    };
    std::unique_ptr<redisContext, Free> context_;
};

class RedisStorage::Lease {
public:
    Lease(RedisStorage& owner, std::unique_ptr<Connection> c)
        : owner_(owner), connection_(std::move(c)), exceptions_(std::uncaught_exceptions()) {}
    Lease(Lease&& other) noexcept
        : owner_(other.owner_), connection_(std::move(other.connection_)), exceptions_(other.exceptions_) {}
    ~Lease() {
        if (!connection_) return;
        // A call that ended with an exception may have left the connection mid-transaction: drop it.
        if (connection_->broken || std::uncaught_exceptions() > exceptions_) {
            if (connection_->broken) owner_.Lost("connection lost");
            return;
        }
        owner_.Give(std::move(connection_));
    }
    Connection* operator->() { return connection_.get(); }
    Connection& operator*() { return *connection_; }

private:
    RedisStorage& owner_;
    std::unique_ptr<Connection> connection_;
    int exceptions_;
};

RedisStorage::RedisStorage(RedisAddress address, ServiceLog* log, std::string keyPrefix)
    : address_(std::move(address)), log_(log), prefix_(std::move(keyPrefix)) {}

RedisStorage::~RedisStorage() = default;

RedisStorage::Lease RedisStorage::Take() {
    {
        std::lock_guard lock(poolMutex_);
        while (!pool_.empty()) {
            auto c = std::move(pool_.back());
            pool_.pop_back();
            // An idle connection has nothing to read: one that does was closed by the server (a restart).
            if (c->Idle()) return Lease(*this, std::move(c));
        }
    }
    try {
        auto c = std::make_unique<Connection>(address_, commandTimeoutMs_);
        Reached();
        return Lease(*this, std::move(c));
    } catch (const StorageUnavailable& e) {
        Lost(e.what());
        throw;
    }
}

void RedisStorage::Give(std::unique_ptr<Connection> connection) {
    std::lock_guard lock(poolMutex_);
    pool_.push_back(std::move(connection));
}

void RedisStorage::Lost(const std::string& why) {
    if (reachable_.exchange(false) && log_) log_->Warn("storage unreachable", {{"storage", address_.Describe()}, {"why", why}});
}

void RedisStorage::Reached() {
    if (!reachable_.exchange(true) && log_) log_->Info("storage reachable again", {{"storage", address_.Describe()}});
}

namespace {
std::string Text(const redisReply& r) { return std::string(r.str, r.len); }
bool IsText(const redisReply& r) { return r.type == REDIS_REPLY_STRING || r.type == REDIS_REPLY_STATUS; }
}  // namespace

Result<void> RedisStorage::Check() {
    try {
        Lease c = Take();
        c->Command({"PING"});
        // Rooms stored by a version without the name and heartbeat indexes join them once (a walk in small atomic
        // steps; another process doing the same at once only adds what is already there).
        auto v = c->Command({"GET", prefix_ + "index-version"});
        const std::string version = IsText(*v) ? Text(*v) : "";
        if (version != "2" && version != "3") {
            std::string cursor = "0";
            do {
                auto next = c->Eval(kIndexRooms, {prefix_ + "summaries", prefix_ + "heartbeats"}, {cursor, prefix_ + "name:"});
                cursor = IsText(*next) ? Text(*next) : "0";
            } while (cursor != "0");
        }
        // ... and the index of joinable rooms, by a walk over the creation order.
        if (version != "3") {
            long long rank = 0;
            do {
                rank = c->Eval(kIndexJoinable, {prefix_ + "lobbies", prefix_ + "summaries", prefix_ + "joinable"},
                               {std::to_string(rank), prefix_ + "lobby:"})->integer;
            } while (rank >= 0);
            c->Command({"SET", prefix_ + "index-version", "3"});
        }
        return Ok();
    } catch (const StorageUnavailable& e) {
        return Error(std::string("storage ") + address_.Describe() + ": " + e.what(), kReasonUnavailable);
    }
}


// ---------------------------------------------------------------------------------------------------------------
// Optimistic updates

template <class T>
Result<T> RedisStorage::Transact(const std::string& key, const Change<T>& change, Error notFound,
                                 std::optional<T> (*decode)(std::string_view),
                                 const std::function<void(Connection&, const T&, const T&, const std::string&)>& write) {
    thread_local std::minstd_rand jitter(std::random_device{}());
    Lease c = Take();
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (attempt > 2) std::this_thread::sleep_for(std::chrono::microseconds(jitter() % (100 * std::min(attempt, 20))));
        c->Command({"WATCH", key});
        ReplyPtr stored = c->Command({"GET", key});
        std::optional<T> before = IsText(*stored) ? decode(Text(*stored)) : std::nullopt;
        if (!before) {
            c->Command({"UNWATCH"});
            if (stored->type == REDIS_REPLY_NIL) return notFound;
            return Internal("a stored record cannot be read");
        }
        T after = *before;
        if (auto error = change(after)) {
            c->Command({"UNWATCH"});
            return *error;
        }
        c->Append({"MULTI"});
        write(*c, *before, after, Text(*stored));
        c->Append({"EXEC"});
        c->Read();  // MULTI
        ReplyPtr last = c->Read();
        while (last->type == REDIS_REPLY_STATUS && Text(*last) == "QUEUED") last = c->Read();
        if (last->type == REDIS_REPLY_ARRAY) return after;
        // nil: someone changed the record between our read and our write; read it again.
    }
    return Error{"the record is changing too fast; try again", kReasonConflict};
}

// ---------------------------------------------------------------------------------------------------------------
// Lobbies

uint64_t RedisStorage::NextSequence() {
    Lease c = Take();
    return static_cast<uint64_t>(c->Command({"INCR", prefix_ + "sequence"})->integer);
}

Storage::Inserted RedisStorage::InsertLobby(const LobbyRecord& lobby, size_t hostLimit) {
    std::vector<std::string> args{Encode(lobby),      lobby.id,    std::to_string(lobby.sequence),
                                  SummaryText(lobby), lobby.hostId, std::to_string(hostLimit)};
    args.push_back(std::to_string(lobby.players.size()));
    for (const auto& p : lobby.players) args.push_back(prefix_ + "member:" + p.id);
    for (const auto& piece : NamePieces(lobby.nameFolded)) args.push_back(prefix_ + "name:" + piece);
    std::vector<std::string> keys{prefix_ + "lobby:" + lobby.id, prefix_ + "code:" + lobby.code, prefix_ + "lobbies",
                                  prefix_ + "summaries", prefix_ + "hosted", prefix_ + "heartbeats"};
    if (Joinable(lobby.isPrivate, lobby.players.size(), lobby.maxPlayers)) keys.push_back(prefix_ + "joinable");
    Lease c = Take();
    auto r = c->Eval(kInsertLobby, keys, args);
    return r->integer == 1 ? Inserted::Yes : r->integer == 2 ? Inserted::HostFull : Inserted::Taken;
}

std::optional<LobbyRecord> RedisStorage::GetLobby(const std::string& id) {
    Lease c = Take();
    auto r = c->Command({"GET", prefix_ + "lobby:" + id});
    if (!IsText(*r)) return std::nullopt;
    return DecodeLobby(Text(*r));
}

std::optional<std::string> RedisStorage::LobbyIdByCode(const std::string& code) {
    Lease c = Take();
    auto r = c->Command({"GET", prefix_ + "code:" + code});
    if (!IsText(*r)) return std::nullopt;
    return Text(*r);
}

Result<LobbyRecord> RedisStorage::UpdateLobby(const std::string& id, const Change<LobbyRecord>& change) {
    return Transact<LobbyRecord>(
        prefix_ + "lobby:" + id,
        [&](LobbyRecord& l) -> std::optional<Error> {
            LobbyRecord before = l;
            if (auto e = change(l)) return e;
            // Identity fields are the storage's keys; a change may not move them.
            l.id = before.id;
            l.code = before.code;
            l.sequence = before.sequence;
            return std::nullopt;
        },
        LobbyNotFound(), &DecodeLobby,
        [&](Connection& c, const LobbyRecord& before, const LobbyRecord& after, const std::string& stored) {
            const std::string record = Encode(after);
            c.Append({"SET", prefix_ + "lobby:" + id, record});
            // The joinable rooms' index holds each room's record as stored: the old one goes whatever it was.
            c.Append({"ZREM", prefix_ + "joinable", id + '\n' + stored});
            if (Joinable(after.isPrivate, after.players.size(), after.maxPlayers))
                c.Append({"ZADD", prefix_ + "joinable", std::to_string(after.sequence), id + '\n' + record});
            c.Append({"HSET", prefix_ + "summaries", id, SummaryText(after)});
            std::unordered_set<std::string> was, is;
            for (const auto& p : before.players) was.insert(p.id);
            for (const auto& p : after.players) is.insert(p.id);
            for (const auto& p : was)
                if (!is.count(p)) c.Append({"SREM", prefix_ + "member:" + p, id});
            for (const auto& p : is)
                if (!was.count(p)) c.Append({"SADD", prefix_ + "member:" + p, id});
            if (before.heartbeatMs != after.heartbeatMs)
                c.Append({"ZADD", prefix_ + "heartbeats", std::to_string(after.heartbeatMs), id});
            if (before.nameFolded != after.nameFolded) {
                const auto was = NamePieces(before.nameFolded), is = NamePieces(after.nameFolded);
                for (const auto& piece : was)
                    if (!std::binary_search(is.begin(), is.end(), piece)) c.Append({"ZREM", prefix_ + "name:" + piece, id});
                for (const auto& piece : is)
                    if (!std::binary_search(was.begin(), was.end(), piece))
                        c.Append({"ZADD", prefix_ + "name:" + piece, std::to_string(after.sequence), id});
            }
            if (before.hostId != after.hostId) {
                c.Append({"HINCRBY", prefix_ + "hosted", before.hostId, "-1"});
                c.Append({"HINCRBY", prefix_ + "hosted", after.hostId, "1"});
            }
        });
}

bool RedisStorage::DeleteLobby(const std::string& id) {
    Lease c = Take();
    auto r = c->Eval(kDeleteLobby,
                     {prefix_ + "lobby:" + id, prefix_ + "lobbies", prefix_ + "summaries", prefix_ + "hosted",
                      prefix_ + "heartbeats", prefix_ + "joinable"},
                     {id, prefix_ + "code:", prefix_ + "member:", prefix_ + "name:"});
    return r->integer == 1;
}

uint64_t RedisStorage::ScanLobbies(uint64_t after, bool oldestFirst,
                                   const std::function<bool(const LobbySummary&)>& keep,
                                   const std::function<bool(const LobbyRecord&)>& visit, const ScanHints& hints,
                                   size_t budget) {
    if (hints.JoinableOnly()) return ScanJoinable(after, oldestFirst, keep, visit, hints, budget);
    // The server tests the hints and sends only the records of rooms that pass: a page of a query is one
    // script call. One call examines at most kPerCall rooms, so no query holds Redis for long; a selective query
    // (a rare name, say) takes a few calls.
    constexpr size_t kPerCall = 1024, kWantedUnknown = 256;
    const size_t wanted = hints.enough ? std::min(hints.enough, kWantedUnknown) : kWantedUnknown;
    auto number = [](int64_t v) {
        // Lua holds numbers as doubles: past 2^53 a bound is as good as infinite (no room field comes near).
        constexpr int64_t kLimit = int64_t{1} << 53;
        return std::to_string(std::clamp(v, -kLimit, kLimit));
    };
    const std::vector<std::string> keys{prefix_ + "lobbies", prefix_ + "summaries"};
    std::vector<std::string> args{"",
                                  oldestFirst ? "1" : "0",
                                  "",
                                  std::to_string(wanted),
                                  prefix_ + "lobby:",
                                  std::string(hints.nameContains),
                                  hints.publicOnly ? "1" : "0",
                                  number(hints.heartbeatFromMs),
                                  number(hints.heartbeatBeforeMs),
                                  number(hints.slotsAtLeast),
                                  number(hints.slotsAtMost),
                                  number(hints.maxPlayersAtLeast),
                                  number(hints.maxPlayersAtMost),
                                  prefix_ + "name:",
                                  prefix_ + "heartbeats"};
    Lease c = Take();
    size_t examined = 0;
    uint64_t cursor = after;
    while (true) {
        const size_t ask = budget ? std::min(kPerCall, budget - examined) : kPerCall;
        if (ask == 0) return cursor;
        args[0] = std::to_string(cursor);
        args[2] = std::to_string(ask);
        auto r = c->Eval(kQuery, keys, args);
        if (r->type != REDIS_REPLY_ARRAY || r->elements < 3 || r->elements % 2 == 0)
            throw StorageUnavailable("unexpected scan answer");
        examined += static_cast<size_t>(r->element[0]->integer);
        if (IsText(*r->element[1])) {
            const std::string text = Text(*r->element[1]);
            std::from_chars(text.data(), text.data() + text.size(), cursor);
        }
        const bool atEnd = r->element[2]->integer == 1;
        for (size_t i = 3; i + 1 < r->elements; i += 2) {
            LobbySummary s;
            if (!IsText(*r->element[i]) || !ParseSummary(Text(*r->element[i]), s) || !keep(s)) continue;
            // The record is read in the same step as its summary; one that cannot be read is passed over.
            const redisReply& text = *r->element[i + 1];
            std::optional<LobbyRecord> record = IsText(text) ? DecodeLobby(Text(text)) : std::nullopt;
            if (record && !visit(*record)) return 0;
        }
        if (atEnd) return 0;
        if (budget && examined >= budget) return cursor;
    }
}

uint64_t RedisStorage::ScanJoinable(uint64_t after, bool oldestFirst,
                                    const std::function<bool(const LobbySummary&)>& keep,
                                    const std::function<bool(const LobbyRecord&)>& visit, const ScanHints& hints,
                                    size_t budget) {
    // The room list's page: a plain range read of the joinable rooms' index, whose entries are the rooms' records
    // themselves, so Redis runs no script for it and sends each record once. The few a page wants come first; a
    // walk past rooms that keep refuses (their heartbeat is old, say) reads larger steps.
    const std::string key = prefix_ + "joinable";
    size_t step = std::min<size_t>(hints.enough ? hints.enough : 256, 256);
    size_t examined = 0;
    uint64_t cursor = after;
    auto range = [&](size_t count) {
        const std::string from = cursor ? "(" + std::to_string(cursor) : oldestFirst ? "-inf" : "+inf";
        return std::vector<std::string>{oldestFirst ? "ZRANGEBYSCORE" : "ZREVRANGEBYSCORE", key, from,
                                        oldestFirst ? "+inf" : "-inf", "LIMIT", "0", std::to_string(count)};
    };
    Lease c = Take();
    while (true) {
        const size_t ask = budget ? std::min(step, budget - examined) : step;
        if (ask == 0) {
            // Out of budget exactly at the last room: say it is the end, as a walk that went one room further would.
            return c->Command(range(1))->elements == 0 ? 0 : cursor;
        }
        auto r = c->Command(range(ask));
        if (r->type != REDIS_REPLY_ARRAY) throw StorageUnavailable("unexpected scan answer");
        for (size_t i = 0; i < r->elements; ++i) {
            ++examined;
            const redisReply& entry = *r->element[i];
            if (!IsText(entry)) continue;
            const std::string_view text(entry.str, entry.len);
            const size_t cut = text.find('\n');
            std::optional<LobbyRecord> record =
                cut == std::string_view::npos ? std::nullopt : DecodeLobby(text.substr(cut + 1));
            if (!record) {
                // Unreadable: its place in the order still moves the cursor on, so the walk cannot stall on it.
                auto score = c->Command({"ZSCORE", key, std::string(text)});
                if (!IsText(*score)) continue;
                cursor = static_cast<uint64_t>(std::stod(Text(*score)));
                continue;
            }
            cursor = record->sequence;
            if (keep(LobbySummary::Of(*record)) && !visit(*record)) return 0;
        }
        if (r->elements < ask) return 0;
        step = std::min<size_t>(step * 4, 256);
    }
}

void RedisStorage::Tidy() {
    Lease c = Take();
    auto r = c->Eval(kTidyJoinable, {prefix_ + "joinable"},
                     {std::to_string(tidyRank_), "128", prefix_ + "lobby:"});
    if (r->type == REDIS_REPLY_ARRAY && r->elements == 2) {
        tidyRank_ = static_cast<uint64_t>(std::max<long long>(0, r->element[0]->integer));
        if (r->element[1]->integer > 0 && log_)
            log_->Info("dropped stale room list entries", {{"entries", std::to_string(r->element[1]->integer)}});
    }
}

size_t RedisStorage::HostedBy(const std::string& playerId) {
    Lease c = Take();
    auto r = c->Command({"HGET", prefix_ + "hosted", playerId});
    if (!IsText(*r)) return 0;
    size_t n = 0;
    std::string t = Text(*r);
    std::from_chars(t.data(), t.data() + t.size(), n);
    return n;
}

std::vector<std::string> RedisStorage::LobbiesOfPlayer(const std::string& playerId) {
    Lease c = Take();
    auto members = c->Command({"SMEMBERS", prefix_ + "member:" + playerId});
    std::vector<std::string> ids;
    if (members->elements == 0) return ids;
    std::vector<std::string> command{"ZMSCORE", prefix_ + "lobbies"};
    for (size_t i = 0; i < members->elements; ++i) command.push_back(Text(*members->element[i]));
    auto scores = c->Command(command);
    // Oldest membership first, so a clean-up walks them in a stable order.
    std::vector<std::pair<double, std::string>> ordered;
    for (size_t i = 0; i < scores->elements; ++i)
        if (IsText(*scores->element[i])) ordered.emplace_back(std::stod(Text(*scores->element[i])), command[i + 2]);
    std::sort(ordered.begin(), ordered.end());
    for (auto& [seq, id] : ordered) ids.push_back(std::move(id));
    return ids;
}

size_t RedisStorage::LobbyCount() {
    Lease c = Take();
    return static_cast<size_t>(c->Command({"ZCARD", prefix_ + "lobbies"})->integer);
}

// ---------------------------------------------------------------------------------------------------------------
// Allocations

bool RedisStorage::InsertAllocation(const AllocationRecord& a) {
    Lease c = Take();
    auto r = c->Eval(kInsertAllocation,
                     {prefix_ + "allocation:" + a.id, prefix_ + "join:" + a.joinCode, prefix_ + "allocations"},
                     {Encode(a), a.id});
    return r->integer == 1;
}

std::optional<AllocationRecord> RedisStorage::GetAllocation(const std::string& id) {
    Lease c = Take();
    auto r = c->Command({"GET", prefix_ + "allocation:" + id});
    if (!IsText(*r)) return std::nullopt;
    return DecodeAllocation(Text(*r));
}

std::optional<std::string> RedisStorage::AllocationIdByJoinCode(const std::string& joinCode) {
    Lease c = Take();
    auto r = c->Command({"GET", prefix_ + "join:" + joinCode});
    if (!IsText(*r)) return std::nullopt;
    return Text(*r);
}

Result<AllocationRecord> RedisStorage::UpdateAllocation(const std::string& id, const Change<AllocationRecord>& change) {
    return Transact<AllocationRecord>(
        prefix_ + "allocation:" + id,
        [&](AllocationRecord& a) -> std::optional<Error> {
            AllocationRecord before = a;
            if (auto e = change(a)) return e;
            a.id = before.id;
            a.joinCode = before.joinCode;
            return std::nullopt;
        },
        Error{"allocation not found", kReasonAllocationNotFound}, &DecodeAllocation,
        [&](Connection& c, const AllocationRecord&, const AllocationRecord& after, const std::string&) {
            c.Append({"SET", prefix_ + "allocation:" + id, Encode(after)});
        });
}

bool RedisStorage::DeleteAllocation(const std::string& id) {
    Lease c = Take();
    auto r = c->Eval(kDeleteAllocation, {prefix_ + "allocation:" + id, prefix_ + "allocations"}, {id, prefix_ + "join:"});
    return r->integer == 1;
}

std::vector<AllocationRecord> RedisStorage::ListAllocations() {
    Lease c = Take();
    auto ids = c->Command({"SMEMBERS", prefix_ + "allocations"});
    std::vector<AllocationRecord> all;
    for (size_t i = 0; i < ids->elements; i += 256) {
        std::vector<std::string> command{"MGET"};
        for (size_t k = i; k < std::min(ids->elements, i + 256); ++k)
            command.push_back(prefix_ + "allocation:" + Text(*ids->element[k]));
        auto got = c->Command(command);
        for (size_t k = 0; k < got->elements; ++k)
            if (IsText(*got->element[k]))
                if (auto a = DecodeAllocation(Text(*got->element[k]))) all.push_back(std::move(*a));
    }
    return all;
}

// ---------------------------------------------------------------------------------------------------------------
// Limits and relays

bool RedisStorage::TakeToken(const std::string& key, double burst, double perSecond, int64_t nowMs) {
    Lease c = Take();
    char b[32], r[32];
    std::snprintf(b, sizeof b, "%.17g", burst);
    std::snprintf(r, sizeof r, "%.17g", perSecond);
    return c->Eval(kTakeToken, {prefix_ + "bucket:" + key}, {b, r, std::to_string(nowMs)})->integer == 1;
}

int64_t RedisStorage::BackoffWaitMs(const std::string& key, int64_t nowMs) {
    Lease c = Take();
    auto r = c->Command({"HGET", prefix_ + "backoff:" + key, "u"});
    if (!IsText(*r)) return 0;
    int64_t until = 0;
    std::string t = Text(*r);
    std::from_chars(t.data(), t.data() + t.size(), until);
    return std::max<int64_t>(0, until - nowMs);
}

void RedisStorage::BackoffFailed(const std::string& key, int64_t nowMs, const BackoffSettings& s) {
    Lease c = Take();
    c->Eval(kBackoffFailed, {prefix_ + "backoff:" + key},
            {std::to_string(nowMs), std::to_string(s.freeFailures), std::to_string(s.firstMs),
             std::to_string(s.longestMs), std::to_string(s.forgetMs)});
}

void RedisStorage::MarkRelayAlive(const std::string& relayId, int64_t ttlMs) {
    Lease c = Take();
    c->Command({"SET", prefix_ + "relay:" + relayId, "1", "PX", std::to_string(std::max<int64_t>(1, ttlMs))});
}

bool RedisStorage::RelayAlive(const std::string& relayId) {
    Lease c = Take();
    return c->Command({"EXISTS", prefix_ + "relay:" + relayId})->integer == 1;
}

}  // namespace services
