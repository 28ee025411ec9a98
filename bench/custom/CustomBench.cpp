// A workshop colour choice on the wire: a host rider and one client. Prints
//   BENCH custom.change_bytes <ratio> x   bytes one published piece colour adds to a tick, against the bytes of a
//                                         quiet tick (the rider's pose alone) in the same run
#include <algorithm>
#include <cstdio>
#include <memory>

#include "engine/content/Content.h"
#include "engine/core/World.h"
#include "engine/net/MemoryNetwork.h"
#include "engine/net/MemoryTransport.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkedObject.h"
#include "engine/physics/Collider.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/ModPiece.h"

using namespace engine;

namespace {

std::unique_ptr<World> MakeWorld(const std::shared_ptr<const Content>& content, const char* name, MemoryNetwork& memory,
                                 MemoryTransport*& transport) {
    WorldOptions o;
    o.name = name;
    o.seed = 3;
    o.logEcho = false;
    auto w = std::make_unique<World>(o);
    Content::Install(*w, content);
    SceneObject& ground = w->CreateObject("Ground");
    ground.transform().SetPosition({0, -0.5f, 0});
    ground.AddComponent<BoxCollider>()->SetSize({4000, 1, 4000});
    auto t = memory.CreateTransport();
    transport = t.get();
    auto& net = NetworkManager::Of(*w);
    net.SetTransport(std::unique_ptr<Transport>(t.release()));
    net.RegisterTemplate(*content->FindTemplate("StreetBike"), "StreetBike");
    return w;
}

}  // namespace

int main() {
    auto loaded = Content::Load(Content::DefaultDirectory());
    if (!loaded.ok()) {
        std::fprintf(stderr, "content does not load: %s\n", loaded.error.c_str());
        return 1;
    }
    std::shared_ptr<const Content> content = loaded.value();
    MemoryNetwork memory;
    double now = 0;
    memory.SetClock([&] { return now; });
    MemoryTransport* hostT = nullptr;
    MemoryTransport* clientT = nullptr;
    auto host = MakeWorld(content, "host", memory, hostT);
    auto client = MakeWorld(content, "client", memory, clientT);
    NetworkManager::Of(*host).StartHost();
    NetworkManager::Of(*client).StartClient();
    NetworkedObject* bike = NetworkManager::Of(*host).SpawnTemplate("StreetBike", {0, 0, 0}, Quaternion::Identity(), 0);
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            now += 1.0 / 60;
            host->RunFrame(1.0 / 60);
            client->RunFrame(1.0 / 60);
        }
    };
    frames(120);
    auto sent = [&] { return double(hostT->bytesSent[0] + hostT->bytesSent[1]); };
    auto* piece = bike->transform().Find("Pecas/Escapamento/Original")->sceneObject().GetComponent<ModPiece>();
    // Each change is measured as the bytes of a four-frame window minus those of the quiet window before it.
    double quietTotal = 0, colour = 0;
    const int rounds = 40;
    for (int k = 0; k < rounds; ++k) {
        double before = sent();
        frames(4);
        const double quiet = (sent() - before) / 4;
        quietTotal += quiet;
        before = sent();
        piece->primary = Color(float(k % 10) / 10, 0.5f, 0.25f, 1);
        frames(4);  // the network tick may not come every frame: a window as long as the quiet one
        colour += sent() - before - 4 * quiet;
    }
    const double tick = std::max(quietTotal / rounds, 1.0);
    colour /= rounds;
    std::printf("# one colour change %.1f bytes, a quiet tick %.1f bytes\n", colour, tick);
    std::printf("BENCH custom.change_bytes %.3f x\n", colour / tick);
    return 0;
}
