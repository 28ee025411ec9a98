/*
 * Builds the scenery and the networked peer that vehicle scenarios start from. Content is loaded
 * on first use and the same copy is installed in each World prepared here; failures come back as
 * error text or null for the caller to report. PrepareVehiclePeer comes first, then the caller
 * starts the host, and only then can SpawnVehicle spawn the template registered under that name.
 */
#include "tests/support/Scenario.h"

#include <cmath>

#include "engine/core/Math.h"
#include "engine/net/MemoryTransport.h"
#include "engine/net/NetworkedObject.h"
#include "engine/physics/Collider.h"
#include "game/CanvasController.h"
#include "game/Física/Scripts/MotoController.h"

namespace support {

namespace {
struct Loaded {
    std::shared_ptr<const Content> content;
    std::string error;
};
const Loaded& Load() {
    // A failed load is kept as well, so later calls return the same error without trying again.
    static const Loaded loaded = [] {
        auto r = Content::Load(Content::DefaultDirectory());
        if (!r.ok()) return Loaded{nullptr, "content does not load: " + r.error};
        return Loaded{std::shared_ptr<const Content>(r.value()), {}};
    }();
    return loaded;
}
}  // namespace

std::shared_ptr<const Content> GameContent() { return Load().content; }
const std::string& GameContentError() { return Load().error; }

SceneObject& Slab(World& w, const std::string& name, Vector3 centre, Vector3 size) {
    SceneObject& o = w.CreateObject(name);
    o.tag = "Ground";
    o.transform().SetPosition(centre);
    o.AddComponent<BoxCollider>()->SetSize(size);
    return o;
}

SceneObject& Ground(World& w) { return Slab(w, "Ground", {0, -0.5f, 0}, {4000, 1, 4000}); }

SceneObject& Ramp(World& w, float start, float length, float height, float width) {
    // A thin tilted slab whose top surface runs from (start, 0) to (start + length, height).
    const float slope = std::atan2(height, length);
    // Measured along the slope: length 4 and height 3 need a slab 5 long, tilted by about 36.9
    // degrees.
    const float run = std::sqrt(length * length + height * height);
    const float thickness = 0.4f;
    SceneObject& o = w.CreateObject("Ramp");
    o.tag = "Ground";
    const Quaternion tilt = Quaternion::Euler(-slope * math::Rad2Deg, 0, 0);
    const Vector3 topMid{0, height * 0.5f, start + length * 0.5f};
    // The centre sits half the thickness below the top's midpoint along the slab's own up axis;
    // going straight down in world space would move the top surface off its line.
    o.transform().SetPositionAndRotation(topMid - tilt * Vector3{0, thickness * 0.5f, 0}, tilt);
    o.AddComponent<BoxCollider>()->SetSize({width, thickness, run});
    return o;
}

VehiclePeer PrepareVehiclePeer(World& w, MemoryNetwork& memory, const std::string& vehicle,
                               const std::function<void(World&)>& before) {
    VehiclePeer peer;
    auto content = GameContent();
    if (!content) {
        peer.error = GameContentError();
        return peer;
    }
    Content::Install(w, content);
    Ground(w);
    peer.net = &NetworkManager::Of(w);
    peer.net->SetTransport(std::unique_ptr<Transport>(memory.CreateTransport()));
    const Template* t = content->FindTemplate(vehicle);
    if (!t) {
        peer.error = "no template " + vehicle;
        return peer;
    }
    peer.net->RegisterTemplate(*t, vehicle);
    // Runs before the canvas exists, so its components start with the preferences already stored.
    if (before) before(w);
    SceneObject* canvasObject = w.Instantiate("ControlCanvas");
    // A missing canvas sets no error: ok() stays true and canvas is null.
    peer.canvas = canvasObject ? canvasObject->GetComponent<CanvasController>() : nullptr;
    return peer;
}

MotoController* SpawnVehicle(NetworkManager& host, const std::string& vehicle, Vector3 position, float yaw,
                             uint64_t owner) {
    NetworkedObject* obj = host.SpawnTemplate(vehicle, position, Quaternion::Euler(0, yaw, 0), owner);
    return obj ? obj->GetComponent<MotoController>() : nullptr;
}

}  // namespace support
