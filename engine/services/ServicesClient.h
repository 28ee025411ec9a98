#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Result.h"
#include "engine/core/Task.h"
#include "engine/services/ServicesTypes.h"

namespace engine {
class World;
}

namespace engine::services {

// The game's client of rodalivre-services: anonymous sign-in, relay allocations and the lobby. Every call runs on
// a worker thread of the World and completes on its main thread (co_await the Task inside a routine). Failures are
// Results carrying the service's message and, for the lobby, its numeric reason (16001 not found, 16004 full, …);
// reason 0 means the services could not be reached. Every call ends within connectTimeoutSeconds +
// requestTimeoutSeconds whatever the server does, and an answer with a value out of range is refused whole.
class ServicesClient {
public:
    ServicesClient(World& world, ServicesOptions options);
    ~ServicesClient();

    /// The client of this World, made on first use with DefaultOptions()
    static ServicesClient& For(World& world);
    /// Options used by For() for Worlds that have no client yet (the game sets them from --services)
    static void SetDefaultOptions(ServicesOptions options);
    static ServicesOptions DefaultOptions();

    /// Checks that the services answer
    Task<Result<void>> Initialize();
    /// True once a sign-in succeeded
    bool IsSignedIn() const;
    /// Signs in with this installation's credential (made on the first sign-in and kept in dataDir)
    Task<Result<void>> SignInAnonymously();
    /// The signed-in player id; a failure (reason 16007) when not signed in
    Result<std::string> PlayerId() const;

    Task<Result<Allocation>> CreateAllocation(int maxConnections);
    /// Fails once the allocation is gone (its host left the relay)
    Task<Result<std::string>> GetJoinCode(std::string allocationId);
    Task<Result<Allocation>> JoinAllocation(std::string joinCode);

    Task<Result<Lobby>> CreateLobby(std::string name, int maxPlayers, CreateLobbyOptions options = {});
    Task<Result<QueryResponse>> QueryLobbies(QueryLobbiesOptions options = {});
    Task<Result<Lobby>> GetLobby(std::string lobbyId);
    Task<Result<Lobby>> JoinLobbyById(std::string lobbyId);
    Task<Result<Lobby>> JoinLobbyByCode(std::string lobbyCode);
    /// Fire and forget: the Task may be dropped
    Task<Result<void>> SendHeartbeatPing(std::string lobbyId);
    Task<Result<void>> DeleteLobby(std::string lobbyId);
    /// DeleteLobby on the calling thread, ending within withinSeconds: for a World being torn down, which has no
    /// later frame to hear a Task's answer
    Result<void> DeleteLobbyNow(const std::string& lobbyId, double withinSeconds);
    Task<Result<void>> RemovePlayer(std::string lobbyId, std::string playerId);
    Task<Result<std::vector<std::string>>> GetJoinedLobbies();

    const ServicesOptions& options() const;

    struct State;

private:
    World& world_;
    std::shared_ptr<State> state_;
};

}  // namespace engine::services
