// Writes the seed corpus of the network decoder fuzzer: one well-formed message of every kind each side receives,
// built field by field as WIRE.md lays them out, against the fuzzer's objects. Every seed must decode as it is
// meant to (the host reading client 2, or a client reading the host); one that does not fails the build, so the
// seeds follow the format when it changes. Usage: fuzz_net_seeds OUTPUT_DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/net/MessageDecoder.h"
#include "engine/net/PoseBits.h"
#include "engine/net/WireWriter.h"
#include "fuzz/net/FuzzSchema.h"
#include "tests/support/WireMessage.h"

using namespace engine;

namespace {

using Msg = support::WireMessage;

// The values of slots 0–4 (the first component) and 5–8 (the second) in their full form, as a spawn carries them.
std::vector<uint8_t> FirstComponentValues() {
    WireWriter w;
    w.PutBool(true);
    w.PutSigned(-3);
    w.PutFloat(12.5f);
    for (float c : {1.0f, 0.5f, 0.25f, 1.0f}) w.PutFloat(c);
    for (float c : {0.0f, 1.0f, -2.0f}) w.PutFloat(c);
    return w.bytes();
}
std::vector<uint8_t> SecondComponentValues() {
    WireWriter w;
    w.PutString("Ana");
    w.PutString("ol\xC3\xA1, pessoal");
    w.PutBool(true);
    for (float c : {0.0f, -9.0f, 3.0f}) w.PutFloat(c);
    for (float c : {0.2f, 0.4f, 0.6f}) w.PutFloat(c);
    return w.bytes();
}

// Changes of every slot of object `id` with an even (gap) header: slot 0 … 8, gaps of 0.
Msg& EveryChange(Msg& m) {
    m.v(18);
    m.v(0).u8(1);                          // bool
    m.v(0).s(-7);                          // int32
    m.v(0).s(40);                          // float change
    m.v(0).s(1).s(-1).s(2).s(0);           // colour change
    m.v(0).s(3).s(0).s(-3);                // 3-vector change
    m.v(0).str("Bia");                     // fixed text 32
    m.v(0).str("bom dia");                 // fixed text 512
    m.v(0).u8(1).fs({1, 2, 3});            // ragdoll, active
    m.v(0).fs({0.1f, 0.2f, 0.3f});         // colour index
    return m;
}

struct Seed {
    const char* name;
    bool fromHost;  ///< read by a client (from the host) rather than by the host (from client 2)
    std::vector<uint8_t> bytes;
};

std::vector<Seed> Seeds() {
    std::vector<Seed> seeds;
    // What the host reads from client 2.
    seeds.push_back({"connect_request", false, Msg(MessageKind::ConnectRequest).v(1).str("0.1.0").str("a1b2c3d4").bytes()});
    {
        Msg m(MessageKind::Variables);
        m.v(1).v(1);
        seeds.push_back({"variables_every_slot", false, EveryChange(m).bytes()});
    }
    {
        // Slots 1 and 3 by mask (0b1010 → header 21).
        Msg m(MessageKind::Variables);
        m.v(1).v(1).v(21).s(5).s(1).s(1).s(1).s(1);
        seeds.push_back({"variables_mask", false, m.bytes()});
    }
    seeds.push_back({"request_spawn_player", false,
                     Msg(MessageKind::Request).v(1).v(0).u32(3411413528u).blob({0x05, 0x04, 0x01}).bytes()});
    {
        Msg args(MessageKind::Request);
        WireWriter a;
        for (float x : {1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f, 1.0f}) a.PutFloat(x);
        a.PutSigned(3);
        args.v(1).v(0).u32(1471296173u).blob(a.bytes());
        seeds.push_back({"request_spawn_ragdoll", false, args.bytes()});
    }
    seeds.push_back({"poses_from_client", false,
                     // One absolute entry: its owner's tick, the three coordinates and the whole rotation.
                     Msg(MessageKind::Poses).v(5).v(1 << 1).v(1).u8(0).v(31).v(1000).s(512).s(0).s(-1024)
                         .u32(0xC0080200u).bytes()});
    seeds.push_back({"animator_from_owner", false,
                     Msg(MessageKind::Animator).v(1).v(1).v(4).v(0).f(0.5f).v(1).s(-2).v(2).u8(1).v(3).bytes()});
    // What a client reads from the host.
    seeds.push_back({"connect_accept", true, Msg(MessageKind::ConnectAccept).v(2).v(30).bytes()});
    seeds.push_back({"connect_refuse", true, Msg(MessageKind::ConnectRefuse).str("the room is full (5 players)").bytes()});
    seeds.push_back({"goodbye", true, Msg(MessageKind::Goodbye).str("too many invalid messages").bytes()});
    {
        Msg m(MessageKind::Spawn);
        m.v(1).u32(0x1234ABCDu).u32(0).v(2).u8(1).fs({10, 0.5f, -4}).fs({0, 0, 0, 1}).v(2);
        m.blob(FirstComponentValues()).blob(SecondComponentValues());
        seeds.push_back({"spawn", true, m.bytes()});
    }
    seeds.push_back({"despawn", true, Msg(MessageKind::Despawn).v(300).u8(1).bytes()});
    {
        Msg m(MessageKind::Variables);
        m.v(2).v(300);
        EveryChange(m).v(1).v(2).v(0).u8(0);
        seeds.push_back({"variables_two_objects", true, m.bytes()});
    }
    {
        // An acknowledgement, an entry relative to an earlier pose (its time, the coordinates, the rotation fields
        // and the two per-tick values as bit-coded differences) and an absolute one for an object the client does
        // not know yet.
        std::vector<uint8_t> delta;
        BitWriter b(delta);
        b.Difference(1, Protocol::PoseStampCode);
        for (int64_t d : {3, -1, 0}) b.Difference(d, Protocol::PosePositionCode);
        b.Bit(false);  // the rotation as three field differences
        for (int64_t d : {5, 0, 0}) b.Difference(d, Protocol::PoseRotationCode);
        for (int64_t d : {2, -40}) b.Difference(d, Protocol::PoseValueCode);
        seeds.push_back({"poses_delta", true,
                         Msg(MessageKind::Poses).v(9).v((2 << 1) | 1).u8(8).v(1).u8(2).raw(delta)
                             .v(300).u8(0).v(31).v(2000).s(-40000).s(256).s(99).u32(0x00000000u).bytes()});
    }
    seeds.push_back({"animator_from_host", true,
                     Msg(MessageKind::Animator).v(300).v(1).v(2).v(2).u8(0).v(3).bytes()});
    return seeds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_net_seeds OUTPUT_DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    const fuzznet::Objects objects;
    int bad = 0;
    for (const Seed& seed : Seeds()) {
        DecodedMessage m;
        const DecodeError e = MessageDecoder::Decode(seed.bytes, objects, DecodeContext{seed.fromHost, seed.fromHost ? 0u : 2u}, m);
        const bool spawnOk = m.kind != MessageKind::Spawn || e != DecodeError::None ||
                             MessageDecoder::CheckSpawnState(m, objects.map.at(1)) == DecodeError::None;
        if (e != DecodeError::None || !spawnOk) {
            std::fprintf(stderr, "seed %s does not decode: %s\n", seed.name,
                         e != DecodeError::None ? DecodeErrorName(e) : "spawn state does not match the object");
            ++bad;
            continue;
        }
        std::ofstream(dir / seed.name, std::ios::binary)
            .write(reinterpret_cast<const char*>(seed.bytes.data()), std::streamsize(seed.bytes.size()));
    }
    return bad ? 1 : 0;
}
