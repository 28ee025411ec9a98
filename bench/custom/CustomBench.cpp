// Workshop choices on the wire and on the copies that draw them. Prints
//   BENCH custom.change_bytes <ratio> x   bytes one published piece colour adds to a tick, against the bytes of a
//                                         quiet tick (the rider's pose alone) in the same run
//   BENCH custom.apply_us <ratio> x       time a vehicle copy takes to apply a full customisation of 20 pieces (each
//                                         category's piece and both colours of every piece, read from the wire as a
//                                         peer reads them), against one quiet frame of that peer in the same run
//   BENCH custom.join_16_ms <ratio> x     a late joiner's frames until 16 customised riders stand in its world,
//                                         against the same with 16 riders as their templates left them
//   BENCH custom.join_16_extra_ms <ms> ms the difference of the two (the goal: within 2 ms)
//   bench_custom [--list] [--filter PREFIX]
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchKit.h"
#include "engine/content/Content.h"
#include "engine/core/World.h"
#include "engine/net/MemoryNetwork.h"
#include "engine/net/MemoryTransport.h"
#include "engine/net/NetCodec.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkedObject.h"
#include "engine/net/WireWriter.h"
#include "engine/physics/Collider.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/Category.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/ModPiece.h"
#include "game/Física/Scripts/MotoController.h"

using namespace engine;

namespace {

using bench::Median;
using bench::TimeUs;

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

// A host and its peers on one in-process network, on a clock that moves with the frames.
struct Room {
    MemoryNetwork memory;
    double now = 0;
    std::unique_ptr<World> host;
    MemoryTransport* hostT = nullptr;
    Room(const std::shared_ptr<const Content>& content) {
        memory.SetClock([this] { return now; });
        host = MakeWorld(content, "host", memory, hostT);
        NetworkManager::Of(*host).StartHost();
    }
    NetworkedObject* Spawn(Vector3 at) {
        return NetworkManager::Of(*host).SpawnTemplate("StreetBike", at, Quaternion::Identity(), 0);
    }
    /// n frames of 1/60 s of the host and `others`.
    void Frames(int n, const std::vector<World*>& others = {}) {
        for (int i = 0; i < n; ++i) {
            now += 1.0 / 60;
            host->RunFrame(1.0 / 60);
            for (World* w : others) w->RunFrame(1.0 / 60);
        }
    }
};

void ChangeBytes(const std::shared_ptr<const Content>& content) {
    Room room(content);
    MemoryTransport* clientT = nullptr;
    auto client = MakeWorld(content, "client", room.memory, clientT);
    NetworkManager::Of(*client).StartClient();
    NetworkedObject* bike = room.Spawn({0, 0, 0});
    room.Frames(120, {client.get()});
    auto sent = [&] { return double(room.hostT->bytesSent[0] + room.hostT->bytesSent[1]); };
    auto* piece = bike->transform().Find("Pecas/Escapamento/Original")->sceneObject().GetComponent<ModPiece>();
    // Each change is measured as the bytes of a four-frame window minus those of the quiet window before it.
    double quietTotal = 0, colour = 0;
    const int rounds = 40;
    for (int k = 0; k < rounds; ++k) {
        double before = sent();
        room.Frames(4, {client.get()});
        const double quiet = (sent() - before) / 4;
        quietTotal += quiet;
        before = sent();
        piece->primary = Color(float(k % 10) / 10, 0.5f, 0.25f, 1);
        room.Frames(4, {client.get()});  // the network tick may not come every frame: a window as long as the quiet one
        colour += sent() - before - 4 * quiet;
    }
    const double tick = std::max(quietTotal / rounds, 1.0);
    colour /= rounds;
    std::printf("# one colour change %.1f bytes, a quiet tick %.1f bytes\n", colour, tick);
    std::printf("BENCH custom.change_bytes %.3f x\n", colour / tick);
}

// One replicated change as the wire carries it to a copy holding `held`.
template <class T>
std::vector<uint8_t> Change(const T& value, const T& held) {
    WireWriter w;
    NetChange<T>::Write(w, value, held);
    return {w.bytes().begin(), w.bytes().end()};
}

void Apply(const std::shared_ptr<const Content>& content) {
    Room room(content);
    MemoryTransport* clientT = nullptr;
    auto client = MakeWorld(content, "client", room.memory, clientT);
    NetworkManager::Of(*client).StartClient();
    NetworkedObject* bike = room.Spawn({0, 0, 0});
    room.Frames(120, {client.get()});
    NetworkedObject* copy = NetworkManager::Of(*client).FindObject(bike->NetworkObjectId());
    if (!copy) {
        std::fprintf(stderr, "the client has no copy of the vehicle\n");
        return;
    }
    const std::vector<Category*> categories = copy->sceneObject().GetComponentsInChildren<Category>(true);
    const std::vector<ModPiece*> pieces = copy->sceneObject().GetComponentsInChildren<ModPiece>(true);
    const int rounds = 200;
    std::vector<double> apply, frame;
    for (int k = 0; k < rounds; ++k) {
        // A quiet frame of the peer (the host runs too, untimed).
        room.now += 1.0 / 60;
        room.host->RunFrame(1.0 / 60);
        frame.push_back(TimeUs([&] { client->RunFrame(1.0 / 60); }));

        // Every category moves to another piece and every piece gets two new colours, encoded against what the
        // copy holds, then read by the copy's own variables (which run the change callbacks).
        std::vector<std::pair<ReplicatedVariable*, std::vector<uint8_t>>> wire;
        for (Category* c : categories)
            wire.emplace_back(&c->active, Change<int32_t>(int32_t((k + 1) % std::max<size_t>(c->pieces.size(), 1)), c->active.Value()));
        for (ModPiece* p : pieces) {
            const float f = float(k % 17) / 17;
            wire.emplace_back(&p->primary, Change(Color(f, 0.2f, 1 - f, 1), p->primary.Value()));
            wire.emplace_back(&p->secondary, Change(Color(1 - f, f, 0.3f, 1), p->secondary.Value()));
        }
        const double us = TimeUs([&] {
            for (auto& [variable, bytes] : wire) {
                WireReader r(bytes);
                variable->ReadChange(r);
            }
        });
        apply.push_back(us * 20 / double(pieces.size()));
    }
    const double a = Median(apply), f = Median(frame);
    std::printf("# %zu categories and %zu pieces on the copy; a full customisation of 20 pieces %.1f us, a quiet frame "
                "%.1f us (medians of %d)\n", categories.size(), pieces.size(), a, f, rounds);
    std::printf("BENCH custom.apply_us %.4f x\n", a / f);
}

void Join16(const std::shared_ptr<const Content>& content) {
    Room plain(content), custom(content);
    for (Room* room : {&plain, &custom})
        for (int i = 0; i < 16; ++i) room->Spawn({float(i % 4) * 6, 0, float(i / 4) * 6});
    plain.Frames(60);
    custom.Frames(60);
    // Every rider of the customised room chose the last piece of every category and painted every piece.
    int k = 0;
    for (MotoController* m : custom.host->FindObjectsOfType<MotoController>()) {
        for (Category* c : m->sceneObject().GetComponentsInChildren<Category>(true))
            c->active = int32_t(c->pieces.size()) - 1;
        for (ModPiece* p : m->sceneObject().GetComponentsInChildren<ModPiece>(true)) {
            const float f = float(++k % 13) / 13;
            p->primary = Color(f, 0.1f, 0.9f, 1);
            p->secondary = Color(0.9f, f, 0.1f, 1);
        }
    }
    custom.Frames(60);
    // A late joiner's frames from starting as a client until it holds all 16 copies.
    auto join = [&](Room& room) {
        MemoryTransport* t = nullptr;
        auto joiner = MakeWorld(content, "joiner", room.memory, t);
        NetworkManager::Of(*joiner).StartClient();
        double spent = 0;
        for (int f = 0; f < 600; ++f) {
            room.now += 1.0 / 60;
            room.host->RunFrame(1.0 / 60);
            spent += TimeUs([&] { joiner->RunFrame(1.0 / 60); });
            if (joiner->FindObjectsOfType<MotoController>().size() >= 16) break;
        }
        NetworkManager::Of(*joiner).Shutdown();
        room.Frames(10);
        return spent / 1000;
    };
    std::vector<double> plainMs, customMs;
    for (int round = 0; round < 8; ++round) {
        plainMs.push_back(join(plain));
        customMs.push_back(join(custom));
    }
    const double p = Median(plainMs), c = Median(customMs);
    std::printf("# joining 16 riders: %.2f ms customised, %.2f ms as their templates (medians of %zu)\n", c, p, plainMs.size());
    std::printf("BENCH custom.join_16_ms %.3f x\n", c / p);
    std::printf("BENCH custom.join_16_extra_ms %.3f ms\n", c - p);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::pair<std::string, std::function<void(const std::shared_ptr<const Content>&)>>> groups = {
        {"custom.change_bytes", ChangeBytes}, {"custom.apply_us", Apply}, {"custom.join_16", Join16}};
    const bench::Args args = bench::ParseArgs(argc, argv);
    if (args.list) {
        std::printf("custom.change_bytes\ncustom.apply_us\ncustom.join_16_ms\ncustom.join_16_extra_ms\n");
        return 0;
    }
    auto loaded = Content::Load(Content::DefaultDirectory());
    if (!loaded.ok()) {
        std::fprintf(stderr, "content does not load: %s\n", loaded.error.c_str());
        return 1;
    }
    std::shared_ptr<const Content> content = loaded.value();
    for (auto& [name, run] : groups)  // a group runs for its own names and for any prefix of them
        if (bench::GroupWanted(args.filter, name)) run(content);
    return 0;
}
