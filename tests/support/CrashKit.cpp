/*
 * Builds the stage for crash tests: a networked vehicle with a rider, assembled in code, and a
 * room of one host and several clients, each in a World of its own, joined in memory. Room gives
 * each peer the same figure content and the same vehicle builder before the network starts, so a
 * spawn on the host can be rebuilt by the clients. After that the worlds advance through Steps and
 * StepUntil, and a test finds a player's vehicle, status or ragdoll in a given world by the
 * owner's client id.
 */
#include "tests/support/CrashKit.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "engine/net/NetworkedTransform.h"
#include "engine/render/Camera.h"
#include "engine/render/MeshRenderer.h"
#include "engine/ui/Button.h"
#include "game/0Cenas/Motos/Systems/CameraSystem/Scripts/CameraHolder.h"
#include "game/0Cenas/Motos/Systems/Manobras/Scripts/TricksController.h"
#include "game/0Cenas/Motos/Systems/RagDoll/Scripts/CanvasSwitch.h"
#include "game/0Cenas/Motos/Systems/RagDoll/Scripts/Respawn.h"
#include "game/Física/Scripts/MotoAnimController.h"

namespace crashkit {

// Read from disk on the first call and shared by all worlds afterwards. If loading throws, the
// static stays uninitialised and the next call tries again.
std::shared_ptr<const Content> FigureContent() {
    static std::shared_ptr<const Content> content = [] {
        auto c = std::make_shared<Content>();
        const std::string path = Content::DefaultDirectory() + "/templates/CrashFigure.json";
        std::ifstream in(path);
        if (!in) throw std::runtime_error("cannot read " + path);
        std::stringstream text;
        text << in.rdbuf();
        auto added = c->AddTemplateFromString("CrashFigure", text.str(), path);
        if (!added.ok()) throw std::runtime_error(added.error);
        return std::shared_ptr<const Content>(c);
    }();
    return content;
}

// Has the form of a template builder: Room registers it under "TestMoto", so each peer assembles
// the same hierarchy. A change here changes the vehicle on the host and on the clients alike.
SceneObject* MakeMoto(World& w, Vector3 position, Quaternion rotation) {
    SceneObject& moto = w.CreateObject("TestMoto");
    moto.transform().SetPositionAndRotation(position, rotation);
    moto.AddComponent<NetworkedObject>()->templateName = "TestMoto";
    moto.AddComponent<NetworkedTransform>();
    auto* rb = moto.AddComponent<Rigidbody>();
    rb->SetMass(150);
    // Without gravity and drag a velocity set by a test stays as it is until something is hit.
    rb->SetUseGravity(false);
    rb->SetDrag(0);
    rb->SetAngularDrag(0);
    auto* box = moto.AddComponent<BoxCollider>();
    box->SetSize({0.4f, 0.8f, 1.8f});
    box->SetCenter({0, 0.3f, 0});
    auto* controller = moto.AddComponent<MotoController>();
    controller->centerOfMassOffset = {0, -0.2f, 0.1f};
    auto* status = moto.AddComponent<MotoStatus>();
    // The vehicle and the rider's ragdoll have different limits: 12 against 10 for impacts and 400
    // against 500 for angular speed. Neither script's limits can stand in for the other's.
    status->impactThreshold = 12;
    status->angularThreshold = 400;
    if (const Template* figure = FigureContent()->FindTemplate("CrashFigure"))
        status->ragdollPrefab = TemplateRef(figure, "CrashFigure");

    SceneObject& rider = w.CreateObject("Rider", &moto.transform());
    rider.transform().SetLocalPosition({0, 1.2f, -0.1f});
    SceneObject& hips = w.CreateObject("mixamorig:Hips", &rider.transform());
    auto* hipsBody = hips.AddComponent<Rigidbody>();
    // Kinematic bones follow the rider's transform and are not moved by forces, so the rider stays
    // in its seat until the ragdoll takes over.
    hipsBody->SetIsKinematic(true);
    hips.AddComponent<BoxCollider>()->SetSize({0.3f, 0.2f, 0.2f});
    SceneObject& spine = w.CreateObject("mixamorig:Spine", &hips.transform());
    spine.transform().SetLocalPosition({0, 0.35f, 0});
    spine.transform().SetLocalRotation(Quaternion::Euler(20, 0, 0));
    spine.AddComponent<Rigidbody>()->SetIsKinematic(true);
    spine.AddComponent<BoxCollider>()->SetSize({0.3f, 0.4f, 0.2f});
    auto* skin = rider.AddComponent<SkinnedMeshRenderer>();
    skin->materials.resize(1);
    skin->materials[0].color = Color(0.9f, 0.1f, 0.2f, 1);
    rider.AddComponent<MotoAnimController>();
    auto* ragdoll = rider.AddComponent<RagdollController>();
    ragdoll->RagdollRoot = &hips.transform();
    ragdoll->impactThreshold = 10;
    ragdoll->angularThreshold = 500;

    SceneObject& fp = w.CreateObject("FirstPerson", &rider.transform());
    SceneObject& fpCam = w.CreateObject("FPCamera", &fp.transform());
    fpCam.AddComponent<Camera>();
    fpCam.SetActive(false);
    fp.AddComponent<CameraHolder>()->camera = &fpCam;

    SceneObject& tricks = w.CreateObject("Tricks", &moto.transform());
    tricks.AddComponent<TricksController>();
    return &moto;
}

namespace {
// Returns the first match, or null if the client owns none. Objects that are not spawned are
// passed over before their owner is looked at.
template <class T>
T* OwnedBy(World& w, uint64_t client) {
    for (T* c : w.FindObjectsOfType<T>(true))
        if (c->IsSpawned() && c->OwnerClientId() == client) return c;
    return nullptr;
}
}  // namespace

MotoController* Peer::MotoOf(uint64_t client) { return OwnedBy<MotoController>(w(), client); }
MotoStatus* Peer::StatusOf(uint64_t client) { return OwnedBy<MotoStatus>(w(), client); }
// Looks for the ragdoll that points back to this vehicle, which works wherever the rider is in the
// hierarchy.
RagdollController* Peer::RagdollOf(uint64_t client) {
    MotoController* m = MotoOf(client);
    if (!m) return nullptr;
    for (RagdollController* r : w().FindObjectsOfType<RagdollController>(true))  // a fallen rider is detached
        if (r->mt.get() == m) return r;
    // Falls back to the vehicle's children when no ragdoll refers to it through `mt`.
    return m->GetComponentInChildren<RagdollController>(true);
}

// Peer 0 is the host, so Room(2) makes three worlds. Throws if the host does not start or a client
// does not connect, so a test never begins with half a room.
Room::Room(int clients) {
    for (int i = 0; i <= clients; ++i) {
        auto p = std::make_unique<Peer>();
        p->world = std::make_unique<World>(Quiet(i == 0 ? "host" : "client " + std::to_string(i)));
        // Content, transport and template must be in place before StartHost and StartClient below.
        Content::Install(*p->world, FigureContent());
        p->net = &NetworkManager::Of(*p->world);
        p->net->SetTransport(memory.CreateTransport());
        p->net->RegisterTemplate("TestMoto", &MakeMoto);
        SceneObject& canvas = p->world->CreateObject("Canvas");
        SceneObject& button = p->world->CreateObject("RespawnBtn", &canvas.transform());
        button.AddComponent<Button>();
        button.AddComponent<Respawn>();
        button.SetActive(false);
        canvas.AddComponent<CanvasSwitch>()->respawnBtn = &button;
        p->respawnButton = &button;
        peers.push_back(std::move(p));
    }
    if (!peers[0]->net->StartHost()) throw std::runtime_error("host did not start");
    for (size_t i = 1; i < peers.size(); ++i) peers[i]->net->StartClient();
    // Connecting takes frames, so the room is stepped until each client reports that it is
    // connected.
    const bool connected = StepUntil([this] {
        for (size_t i = 1; i < peers.size(); ++i)
            if (!peers[i]->net->IsConnectedClient()) return false;
        return true;
    });
    if (!connected) throw std::runtime_error("clients did not connect");
}

Room::~Room() {
    // Goes backwards, so the clients' worlds are destroyed while the host's still exists.
    for (auto it = peers.rbegin(); it != peers.rend(); ++it) (*it)->world.reset();
}

// Spawns on the host, then steps until each peer has a started status for this client. The pointer
// returned belongs to the host's world; for another world use that peer's MotoOf.
MotoController* Room::Spawn(uint64_t client, Vector3 position, Quaternion rotation) {
    if (!host().net->SpawnTemplate("TestMoto", position, rotation, client)) return nullptr;
    StepUntil([&] {
        for (auto& p : peers) {
            MotoStatus* s = p->StatusOf(client);
            if (!s || !s->started()) return false;
        }
        return true;
    });
    return host().MotoOf(client);
}

void Room::Steps(int frames) {
    // Fixed frames of 0.02 s: 50 of them are one second.
    for (int i = 0; i < frames; ++i) Frame(0.02);
}

// Tests before each frame and once more after the last, so a limit of 3 allows three frames and
// four tests. A condition that already holds costs no time.
bool Room::StepUntil(const std::function<bool()>& pred, int limit) {
    for (int i = 0; i < limit; ++i) {
        if (pred()) return true;
        Steps(1);
    }
    return pred();
}

std::vector<std::string> Errors(World& w) {
    std::vector<std::string> out;
    for (auto& [level, line] : w.log().lines)
        // The test vehicle has no wheels on purpose; its controller says so once.
        if (level == LogLevel::Error && line.rfind("MotoController: vehicle", 0) != 0) out.push_back(line);
    return out;
}

}  // namespace crashkit
