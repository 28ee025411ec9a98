// Feeds arbitrary bytes to the message decoder, as the host (from client 2) and as a client (from
// the host), against a schema that has every value shape, requests and an animator. The decoder must
// never crash, read out of bounds or accept a message that does not re-check.
#include <cstddef>
#include <cstdint>
#include <map>

#include "engine/net/MessageDecoder.h"
#include "engine/net/ValueShapes.h"

using namespace engine;

namespace {
struct Objects : SchemaLookup {
    std::map<uint64_t, ObjectSchema> map;
    Objects() {
        ObjectSchema s;
        s.owner = 2;
        s.slots = {&ValueShapes::Bool, &ValueShapes::Int32, &ValueShapes::FloatChange, &ValueShapes::ColorChange,
                   &ValueShapes::Vector3Change, &ValueShapes::Text<32>, &ValueShapes::Text<512>, &ValueShapes::RagdollValues,
                   &ValueShapes::ColorIndex};
        s.values = {&ValueShapes::Bool, &ValueShapes::Int32, &ValueShapes::Float, &ValueShapes::Color,
                    &ValueShapes::Vector3, &ValueShapes::Text<32>, &ValueShapes::Text<512>, &ValueShapes::RagdollValues,
                    &ValueShapes::ColorIndex};
        ComponentSchema c0;
        c0.slotCount = 5;
        c0.requests.push_back({3411413528u, true, {&ValueShapes::UInt64, &ValueShapes::Int32, &ValueShapes::Int32}});
        c0.requests.push_back({1471296173u, true, {&ValueShapes::Vector3, &ValueShapes::Quaternion, &ValueShapes::Int32}});
        ComponentSchema c1;
        c1.slotCount = 4;
        c1.animatorParams = {Protocol::ParamFloat, Protocol::ParamInt, Protocol::ParamBool, Protocol::ParamTrigger};
        c1.animatorOwnerWrites = true;
        s.components = {c0, c1};
        s.hasPose = true;
        map[1] = s;
        s.owner = 0;
        map[300] = s;
    }
    const ObjectSchema* FindObject(uint64_t id) const override {
        auto it = map.find(id);
        return it == map.end() ? nullptr : &it->second;
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Objects objects;
    std::span<const uint8_t> bytes(data, size);
    for (const DecodeContext ctx : {DecodeContext{false, 2}, DecodeContext{true, 0}}) {
        DecodedMessage m;
        if (MessageDecoder::Decode(bytes, objects, ctx, m) != DecodeError::None) continue;
        // What was accepted must re-check: every value span parses as its slot's shape, exactly.
        for (const VariableChange& c : m.changes) {
            WireReader r(c.value);
            if (!objects.FindObject(c.objectId)->slots[c.slot](r) || !r.atEnd()) __builtin_trap();
        }
        if (m.kind == MessageKind::Spawn) (void)MessageDecoder::CheckSpawnState(m, objects.map.at(1));
    }
    return 0;
}
