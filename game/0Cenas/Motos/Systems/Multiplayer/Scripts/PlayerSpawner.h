#pragma once
#include <cstdint>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/core/TemplateRef.h"
#include "engine/core/WorldLocal.h"
#include "engine/net/HostRequest.h"
#include "engine/net/NetworkedComponent.h"

// Each client's own instance asks the host for the vehicle the player chose, at a random spawn point, handed to
// that client as its player object.
class PlayerSpawner : public engine::NetworkedComponent {
public:
    static inline engine::WorldLocal<std::vector<engine::Ref<engine::SceneObject>>> spawners;  ///< objects tagged "Spawner"
    std::vector<engine::TemplateRef> prefabs;   ///< spawnable vehicles, indexed by the stored "IdBike"

    /// Host request: builds vehicle `motoID` at spawn point `spawner` as the player object of the client that
    /// sent it (`playerId` is not trusted: the sender owns what it asks for); one vehicle per client.
    engine::HostRequest<uint64_t, int32_t, int32_t> SpawnPlayerServerRpc{
        this, "SpawnPlayerServerRpc", 3411413528u,
        [this](uint64_t playerId, int32_t motoID, int32_t spawner) { SpawnPlayer(playerId, motoID, spawner); }};

    const char* TypeName() const override { return "PlayerSpawner"; }
    void OnCreate() override;
    void OnStart() override;

    static void Fields(engine::FieldList<PlayerSpawner>& f);

private:
    void SpawnPlayer(uint64_t playerId, int32_t motoID, int32_t spawner);
};
