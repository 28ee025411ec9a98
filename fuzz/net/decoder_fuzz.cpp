// Feeds arbitrary bytes to the message decoder, as the host (from client 2) and as a client (from
// the host), against a schema that has every value shape, requests and an animator. The decoder must
// never crash, read out of bounds or accept a message that does not re-check.
#include <cstddef>
#include <cstdint>

#include "engine/net/MessageDecoder.h"
#include "fuzz/net/FuzzSchema.h"

using namespace engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzznet::Objects objects;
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
