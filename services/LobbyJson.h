#pragma once
#include <nlohmann/json.hpp>

#include "services/ApiError.h"
#include "services/LobbyService.h"
#include "services/RelayService.h"

// JSON forms of lobby and relay records, and the strict readers of request bodies.
namespace services {

/// A lobby as a player sees it: members see every value and the room code; others only public values
nlohmann::json LobbyJson(const LobbyRecord& lobby, bool member);
/// The same as LobbyJson(lobby, member).dump(), appended to out (written directly: room lists are the busiest answer)
void AppendLobbyJson(std::string& out, const LobbyRecord& lobby, bool member);
/// What a host (create) or a joiner (join) needs to reach the relay
/// (the relay named is the one that holds the allocation, whichever process answered)
nlohmann::json GrantJson(const RelayGrant& grant, bool isHost);
/// {name, maxPlayers, isPrivate?, data?: {key: {visibility: "public"|"member", value}}}
Result<CreateLobbyRequest> ParseCreateLobby(const nlohmann::json& body);
/// {count?, continuationToken?, sampleResults?, filters?: [{field, op, value}], order?: [{field, asc}]}
Result<QueryRequest> ParseQuery(const nlohmann::json& body);

}  // namespace services
