#include "PlayerSpawner.h"

#include <string>

#include "engine/core/World.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkedObject.h"
#include "engine/prefs/Prefs.h"
#include "game/Outros Scripts/PrefsKeys.h"

void PlayerSpawner::Fields(engine::FieldList<PlayerSpawner>& f) { f("prefabs", &PlayerSpawner::prefabs); }

void PlayerSpawner::OnCreate() {
    // Every peer must be able to build the vehicles the host spawns.
    engine::NetworkManager& net = engine::NetworkManager::Of(world());
    // Templates are registered by name, and one that is already known is skipped.
    for (const engine::TemplateRef& prefab : prefabs)
        if (prefab && !net.HasTemplate(prefab.name)) net.RegisterTemplate(prefab);
}

void PlayerSpawner::OnStart() {
    std::vector<engine::Ref<engine::SceneObject>>& points = spawners.get(world());
    points.clear();
    for (engine::SceneObject* o : world().FindObjectsWithTag("Spawner")) points.emplace_back(o);

    if (!IsOwner()) return;
    uint64_t playerId = OwnerClientId();
    int32_t motoID = world().prefs().GetInt(PrefsKeys::IdBike, PrefsKeys::IdBikeDefault);
    // A stored choice outside the list (an older build's, or a hand-edited file) reads as the first vehicle.
    if (motoID < 0 || motoID >= static_cast<int32_t>(prefabs.size())) motoID = PrefsKeys::IdBikeDefault;
    // Every spawn point can come out, the last one included; a single point gives 0.
    int32_t spawner = points.empty() ? 0 : world().random().Range(0, static_cast<int>(points.size()));
    SpawnPlayerServerRpc(playerId, motoID, spawner);
}

void PlayerSpawner::SpawnPlayer(uint64_t, int32_t motoID, int32_t spawner) {
    std::vector<engine::Ref<engine::SceneObject>>& points = spawners.get(world());
    engine::NetworkManager& net = engine::NetworkManager::Of(world());
    // The vehicle goes to whoever asked, never to an id named in the arguments (the host's, say).
    const uint64_t owner = net.RequestSender();
    if (motoID < 0 || motoID >= static_cast<int32_t>(prefabs.size()) || !prefabs[motoID]) {
        net.RefuseRequest("vehicle " + std::to_string(motoID) + " is not among the " + std::to_string(prefabs.size()) +
                          " spawnable vehicles; nothing spawned");
        return;
    }
    if (spawner < 0 || spawner >= static_cast<int32_t>(points.size()) || !points[spawner]) {
        net.RefuseRequest("spawn point " + std::to_string(spawner) + " is not among the " + std::to_string(points.size()) +
                          " spawn points; nothing spawned");
        return;
    }
    if (owner != 0) {  // a client rides one vehicle at a time
        for (engine::NetworkedObject* o : net.SpawnedObjects()) {
            if (o->OwnerClientId() != owner || !o->IsPlayerObject()) continue;
            for (const engine::TemplateRef& p : prefabs)
                if (p && o->templateName == p.name) {
                    net.RefuseRequest("client " + std::to_string(owner) + " has a vehicle already; nothing spawned");
                    return;
                }
        }
    }
    engine::Transform& at = points[spawner]->transform();
    // Not bound to the scene: the vehicle lives as long as the networking layer keeps it.
    if (!net.SpawnTemplate(prefabs[motoID].name, at.position(), at.rotation(), owner, true, false))
        world().log().Error("SpawnPlayerServerRpc: vehicle template '" + prefabs[motoID].name + "' could not be spawned");
    else
        world().log().Info("Spawned " + prefabs[motoID].name + " for client " + std::to_string(owner) + " at spawn point " +
                           std::to_string(spawner));
}

ENGINE_COMPONENT(PlayerSpawner);
