/*
 * Turns lobby and relay records into the JSON that clients receive, and request bodies into typed
 * requests. Lobbies have two writers, one building a json object and one appending text directly,
 * and both must agree on fields, visibility rules and escaping. The two readers test presence and
 * type before converting a value and stop at the first fault with an Invalid error, so a caller
 * gets a whole request or none. They check form and coarse ranges; limits that depend on settings
 * are left to LobbyService.
 */
#include "services/LobbyJson.h"

#include <charconv>

namespace services {

using nlohmann::json;

// A field added, renamed or retyped here needs the same change in AppendLobbyJson, at its place in
// the sorted key order.
json LobbyJson(const LobbyRecord& lobby, bool member) {
    // Starting from json::array() and json::object() makes a lobby without players or data give []
    // and {}; a default json would be written as null.
    json players = json::array();
    for (const auto& p : lobby.players) players.push_back(json{{"id", p.id}});
    json data = json::object();
    // A non-member does not even learn the key of a member-only value: the whole entry is left
    // out.
    for (const auto& [key, v] : lobby.data)
        if (member || !v.memberOnly) data[key] = json{{"visibility", v.memberOnly ? "member" : "public"}, {"value", v.value}};
    json j{{"id", lobby.id},
           {"name", lobby.name},
           {"maxPlayers", lobby.maxPlayers},
           {"availableSlots", lobby.AvailableSlots()},
           {"isPrivate", lobby.isPrivate},
           {"hostId", lobby.hostId},
           {"players", std::move(players)},
           {"data", std::move(data)},
           {"created", lobby.createdMs},
           {"lastUpdated", lobby.updatedMs}};
    // The room code lets anyone in, so only members receive it.
    j["lobbyCode"] = member ? lobby.code : "";
    return j;
}

namespace {
// Quotes s the way dump() does: only the quote, the backslash and bytes below 0x20 are escaped,
// while slashes and UTF-8 bytes pass through.
void AppendString(std::string& out, std::string_view s) {
    static const char* hex = "0123456789abcdef";
    out += '"';
    for (char ch : s) {
        // Plain char may be signed: without the cast a UTF-8 byte such as 0xC3 would be negative,
        // pass the test for control characters and index hex below its start.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            static const char shortForm[] = "btn\0fr";  // \b \t \n, \f \r (8, 9, 10, 12, 13)
            if (c >= 8 && c <= 13 && c != 11) {
                out += '\\';
                out += shortForm[c - 8];
                continue;
            }
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;  // stored texts are checked UTF-8 when they arrive
        }
    }
    out += '"';
}
}  // namespace

// Appends without clearing out, so several lobbies can be written into one buffer; separators
// between them are the caller's work.
void AppendLobbyJson(std::string& out, const LobbyRecord& lobby, bool member) {
    // Keys in the order nlohmann writes them (sorted), so both forms are byte for byte equal.
    out += "{\"availableSlots\":";
    out += std::to_string(lobby.AvailableSlots());
    out += ",\"created\":";
    out += std::to_string(lobby.createdMs);
    out += ",\"data\":{";
    bool first = true;
    for (const auto& [key, v] : lobby.data) {
        if (!member && v.memberOnly) continue;
        // The comma depends on what was written, not on the position in the map: if the first
        // entry is hidden from this reader, a test by position would leave a leading comma.
        if (!first) out += ',';
        first = false;
        AppendString(out, key);
        out += ":{\"value\":";
        AppendString(out, v.value);
        out += v.memberOnly ? ",\"visibility\":\"member\"}" : ",\"visibility\":\"public\"}";
    }
    out += "},\"hostId\":";
    AppendString(out, lobby.hostId);
    out += ",\"id\":";
    AppendString(out, lobby.id);
    out += lobby.isPrivate ? ",\"isPrivate\":true" : ",\"isPrivate\":false";
    out += ",\"lastUpdated\":";
    out += std::to_string(lobby.updatedMs);
    out += ",\"lobbyCode\":";
    // Non-members get the key with an empty string, so the set of fields is the same for both
    // kinds of reader.
    AppendString(out, member ? std::string_view(lobby.code) : std::string_view());
    out += ",\"maxPlayers\":";
    out += std::to_string(lobby.maxPlayers);
    out += ",\"name\":";
    AppendString(out, lobby.name);
    out += ",\"players\":[";
    for (size_t i = 0; i < lobby.players.size(); ++i) {
        if (i) out += ',';
        out += "{\"id\":";
        AppendString(out, lobby.players[i].id);
        out += '}';
    }
    out += "]}";
}

// isHost is the caller's word; it is not worked out by comparing connectionId with
// hostConnectionId.
json GrantJson(const RelayGrant& grant, bool isHost) {
    return json{{"allocationId", grant.allocation.id},
                {"relay", {{"host", grant.allocation.relayHost}, {"port", grant.allocation.relayPort}}},
                {"connectionId", grant.connectionId},
                {"hostConnectionId", grant.allocation.hostConnectionId},
                {"key", grant.connectionKey},
                {"maxConnections", grant.allocation.maxConnections},
                {"isHost", isHost}};
}

// A body that is not an object fails the first test, because contains() is then false. The order
// of each test matters: on a const json, [] with an absent key is undefined, so contains() must
// come first.
Result<CreateLobbyRequest> ParseCreateLobby(const json& body) {
    CreateLobbyRequest r;
    if (!body.contains("name") || !body["name"].is_string()) return Invalid("name must be a string");
    r.name = body["name"].get<std::string>();
    if (!body.contains("maxPlayers") || !body["maxPlayers"].is_number_integer())
        return Invalid("maxPlayers must be an integer");
    // Read as 64 bits and range-checked before narrowing: 4294967300 cast straight to int would
    // typically become 4 and pass. An unsigned value above the int64_t range turns negative here
    // and is refused as well.
    int64_t max = body["maxPlayers"].get<int64_t>();
    // Only a coarse bound that makes the cast to int fit; LobbyService::Create applies the
    // configured limit.
    if (max < 1 || max > 100000) return Invalid("maxPlayers out of range");
    r.maxPlayers = static_cast<int>(max);
    // A null isPrivate is refused, while a null data counts as absent.
    if (body.contains("isPrivate")) {
        if (!body["isPrivate"].is_boolean()) return Invalid("isPrivate must be true or false");
        r.isPrivate = body["isPrivate"].get<bool>();
    }
    if (body.contains("data") && !body["data"].is_null()) {
        const json& data = body["data"];
        if (!data.is_object()) return Invalid("data must be an object");
        if (data.size() > LobbyService::kMaxDataKeys) return Invalid("at most 32 data keys");
        // An iterator loop because the key is needed; a range-for over json yields only the
        // values.
        for (auto it = data.begin(); it != data.end(); ++it) {
            const json& v = it.value();
            if (!v.is_object() || !v.contains("value") || !v["value"].is_string())
                return Invalid("data." + it.key() + " must be {visibility, value} with a string value");
            LobbyDataValue value;
            value.value = v["value"].get<std::string>();
            std::string visibility = "public";
            if (v.contains("visibility")) {
                if (!v["visibility"].is_string()) return Invalid("data." + it.key() + ".visibility must be a string");
                visibility = v["visibility"].get<std::string>();
            }
            // A value without visibility is public. The words must match exactly, so "Member" is
            // an error and does not quietly publish the value.
            if (visibility == "member") value.memberOnly = true;
            else if (visibility != "public") return Invalid("data." + it.key() + ".visibility must be public or member");
            r.data[it.key()] = std::move(value);
        }
    }
    return r;
}

// Each top-level field is optional: absent or null leaves the default that QueryRequest carries.
Result<QueryRequest> ParseQuery(const json& body) {
    QueryRequest q;
    if (body.contains("count") && !body["count"].is_null()) {
        if (!body["count"].is_number_integer()) return Invalid("count must be an integer");
        int64_t c = body["count"].get<int64_t>();
        if (c < 1 || c > LobbyService::kMaxPageSize) return Invalid("count must be between 1 and 100");
        q.count = static_cast<int>(c);
    }
    if (body.contains("sampleResults") && !body["sampleResults"].is_null()) {
        if (!body["sampleResults"].is_boolean()) return Invalid("sampleResults must be true or false");
        // Sending false equals leaving the field out; true is an error instead of being ignored.
        if (body["sampleResults"].get<bool>()) return Invalid("sampleResults is not supported; send false");
    }
    if (body.contains("continuationToken") && !body["continuationToken"].is_null()) {
        if (!body["continuationToken"].is_string()) return Invalid("continuationToken must be a string");
        q.continuationToken = body["continuationToken"].get<std::string>();
    }
    if (body.contains("filters") && !body["filters"].is_null()) {
        const json& filters = body["filters"];
        if (!filters.is_array() || filters.size() > 16) return Invalid("filters must be an array of at most 16");
        for (const json& f : filters) {
            if (!f.is_object() || !f.contains("field") || !f["field"].is_string() || !f.contains("op") ||
                !f["op"].is_string() || !f.contains("value") || !f["value"].is_string())
                return Invalid("each filter is {field, op, value} with string members");
            QueryFilter filter;
            std::string field = f["field"].get<std::string>();
            if (field == "AvailableSlots") filter.field = QueryField::AvailableSlots;
            else if (field == "MaxPlayers") filter.field = QueryField::MaxPlayers;
            else if (field == "Name") filter.field = QueryField::Name;
            else return Invalid("unknown filter field " + field);
            static const std::pair<const char*, QueryOp> ops[] = {{"EQ", QueryOp::Eq}, {"NE", QueryOp::Ne},
                                                                  {"LT", QueryOp::Lt}, {"LE", QueryOp::Le},
                                                                  {"GT", QueryOp::Gt}, {"GE", QueryOp::Ge},
                                                                  {"CONTAINS", QueryOp::Contains}};
            std::string op = f["op"].get<std::string>();
            bool found = false;
            for (const auto& [name, value] : ops)
                if (op == name) {
                    filter.op = value;
                    found = true;
                }
            if (!found) return Invalid("unknown filter op " + op);
            filter.text = f["value"].get<std::string>();
            // Both forms are kept: LobbyService compares names by the folded one, while the text
            // serves the length check and the number parse below.
            filter.folded = LobbyService::Fold(filter.text);
            if (filter.text.size() > LobbyService::kMaxNameBytes) return Invalid("filter value too long");
            if (filter.field != QueryField::Name) {
                // Numeric fields compare with the number the text holds ("-1" included).
                const char* first = filter.text.data();
                const char* last = first + filter.text.size();
                // from_chars skips no spaces and takes no plus sign, and it reports overflow
                // through ec. Requiring end == last refuses trailing text: "12a" stops at the 'a'.
                auto [end, ec] = std::from_chars(first, last, filter.number);
                if (ec != std::errc() || end != last || first == last)
                    return Invalid("filter value for " + field + " must be an integer written as text");
            }
            q.filters.push_back(std::move(filter));
        }
    }
    if (body.contains("order") && !body["order"].is_null()) {
        const json& order = body["order"];
        if (!order.is_array() || order.size() > 1) return Invalid("order must be an array of at most one entry");
        for (const json& o : order) {
            // A field that is not a string simply compares unequal to "Created", so it needs no
            // type test of its own.
            if (!o.is_object() || !o.contains("field") || o["field"] != "Created")
                return Invalid("order supports field Created only");
            if (o.contains("asc")) {
                if (!o["asc"].is_boolean()) return Invalid("order.asc must be true or false");
                q.oldestFirst = o["asc"].get<bool>();
            }
        }
    }
    return q;
}

}  // namespace services
