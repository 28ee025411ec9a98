/*
 * Checks one received message against the schemas of known objects and unpacks it into a
 * DecodedMessage, without applying anything. Decode reads the kind byte, refuses kinds the sending
 * side may not use, and passes the reader to the decoder for that kind, which must consume the
 * message to its last byte. Value types are not on the wire: the schema's functions read each
 * value and so find where the next begins. Spawn is split without a schema, and CheckSpawnState
 * checks its component states afterwards. On an error the output may be partly filled, so it is
 * usable only when the result is None.
 */
#include "engine/net/MessageDecoder.h"

#include <algorithm>
#include <cmath>

#include "engine/net/PoseBits.h"
#include "engine/net/Utf8.h"
#include "engine/net/WireReader.h"

namespace engine {

const char* DecodeErrorName(DecodeError e) {
    switch (e) {
        case DecodeError::None: return "none";
        case DecodeError::Empty: return "empty message";
        case DecodeError::Oversized: return "oversized message";
        case DecodeError::UnknownKind: return "unknown message kind";
        case DecodeError::Truncated: return "truncated message";
        case DecodeError::TrailingBytes: return "trailing bytes";
        case DecodeError::UnknownObject: return "unknown object id";
        case DecodeError::UnknownComponent: return "unknown component index";
        case DecodeError::UnknownVariable: return "unknown variable index";
        case DecodeError::UnknownRequest: return "unknown request id";
        case DecodeError::NotOwner: return "sender does not own the object";
        case DecodeError::BadValue: return "value out of range";
        case DecodeError::Repeated: return "object named twice";
        case DecodeError::OverBudget: return "over the request budget";
    }
    return "?";
}

namespace {

// A failed check: the input ended early, or held a value out of range.
DecodeError Short(const WireReader& r) { return r.truncated() ? DecodeError::Truncated : DecodeError::BadValue; }

// Reads a count of objects, then for each its id, a header and the changed values. The lowest
// header bit selects how the changed slots are named: 1 for a bit mask, 0 for a list of gaps.
DecodeError DecodeVariables(WireReader& r, const SchemaLookup& objects, const DecodeContext& ctx, DecodedMessage& out) {
    uint64_t objectCount = 0;
    if (!r.GetVarint(objectCount)) return Short(r);
    std::vector<uint64_t> named;  // each object once: a second change would be checked against a value it no longer has
    // Nothing is reserved from objectCount, so a huge count simply fails at the first entry the
    // input lacks.
    for (uint64_t o = 0; o < objectCount; ++o) {
        uint64_t id = 0, header = 0;
        if (!r.GetVarint(id) || !r.GetVarint(header)) return Short(r);
        const ObjectSchema* schema = objects.FindObject(id);
        if (!schema) return DecodeError::UnknownObject;
        named.push_back(id);
        // The host may change variables of any known object; a client only those of objects it
        // owns.
        if (!ctx.fromHost && schema->owner != ctx.sender) return DecodeError::NotOwner;
        const uint64_t slotCount = schema->slots.size();
        // Lets the schema read one value and records the bytes it covered. The slot is used as an
        // index unchecked, so both callers test it against slotCount first.
        auto take = [&](uint64_t slot) {
            const size_t start = r.position();
            if (!schema->slots[slot](r)) return Short(r);
            out.changes.push_back({id, static_cast<uint32_t>(slot), r.Since(start)});
            return DecodeError::None;
        };
        // Header 11 is binary 1011: the low bit selects the mask, and the remaining 101 names
        // slots 0 and 2.
        if (header & 1) {  // a mask of the changed slots
            const uint64_t mask = header >> 1;
            // The slotCount test must come before the shift, since shifting a 64-bit value by 64
            // or more is undefined. One header bit is the selector, which leaves 63 for slots.
            if (mask == 0 || slotCount > 63 || (mask >> slotCount) != 0) return DecodeError::UnknownVariable;
            for (uint64_t slot = 0; slot < slotCount; ++slot)
                if ((mask >> slot) & 1)
                    if (DecodeError e = take(slot); e != DecodeError::None) return e;
            continue;
        }
        const uint64_t changeCount = header >> 1;
        if (changeCount == 0 || changeCount > slotCount) return DecodeError::UnknownVariable;
        uint64_t next = 0;  // slots ascend; each is sent as the gap after the previous one
        // Slots 1 and 4 are sent as gaps 1 and 2: the first gives 0 + 1 = 1 and sets next to 2,
        // the second gives 2 + 2 = 4. Gaps cannot go backwards, so no slot is named twice.
        for (uint64_t c = 0; c < changeCount; ++c) {
            uint64_t gap = 0;
            if (!r.GetVarint(gap)) return Short(r);
            // gap is tested alone first, because next + gap could wrap around for a gap near 2^64
            // and pass as a small slot.
            if (gap >= slotCount || next + gap >= slotCount) return DecodeError::UnknownVariable;
            if (DecodeError e = take(next + gap); e != DecodeError::None) return e;
            next = next + gap + 1;
        }
    }
    // Found only after all objects are read, so out.changes is already filled when Repeated is
    // returned.
    std::sort(named.begin(), named.end());
    return std::adjacent_find(named.begin(), named.end()) == named.end() ? DecodeError::None : DecodeError::Repeated;
}

// Cuts out the payload by its stated size first, then finds the object, component and request, and
// finally runs the request's argument shapes over the payload. The handler is not run here.
DecodeError DecodeRequest(WireReader& r, const SchemaLookup& objects, const DecodeContext& ctx, DecodedMessage& out) {
    uint64_t component = 0, payloadSize = 0;
    if (!r.GetVarint(out.objectId) || !r.GetVarint(component) || !r.GetU32(out.requestId) || !r.GetVarint(payloadSize))
        return Short(r);
    // The size is compared as 64 bits before the cast, so a size_t of 32 bits cannot shorten it
    // into a value that fits.
    if (payloadSize > r.remaining() || !r.GetBytes(static_cast<size_t>(payloadSize), out.payload))
        return DecodeError::Truncated;
    const ObjectSchema* schema = objects.FindObject(out.objectId);
    if (!schema) return DecodeError::UnknownObject;
    if (component >= schema->components.size()) return DecodeError::UnknownComponent;
    out.componentIndex = static_cast<uint32_t>(component);
    const RequestSchema* request = nullptr;
    for (const RequestSchema& rs : schema->components[component].requests)
        if (rs.id == out.requestId) request = &rs;
    if (!request) return DecodeError::UnknownRequest;
    // There is no exemption for the host, because AllowedFrom has already refused requests coming
    // from it.
    if (request->requireOwnership && schema->owner != ctx.sender) return DecodeError::NotOwner;
    // A reader of its own keeps the arguments inside the payload. Bytes they leave over are
    // reported here; bytes after the payload are caught at the end of Decode.
    WireReader args(out.payload);
    for (ValueShape shape : request->args)
        if (!shape(args)) return Short(args);
    return args.atEnd() ? DecodeError::None : DecodeError::TrailingBytes;
}

// An absolute entry: `varint` fields, then the fields it names.
DecodeError DecodeAbsolutePose(WireReader& r, PoseEntry& e) {
    if (!r.GetVarint(e.fields)) return Short(r);
    // It spells out its time and whole rotation.
    if ((e.fields & (Protocol::PoseRotationWhole | Protocol::PoseStamp)) != (Protocol::PoseRotationWhole | Protocol::PoseStamp))
        return DecodeError::BadValue;
    // The three bits for separate rotation parts must be clear, since this form carries the
    // rotation whole.
    if ((e.fields >> Protocol::PoseRotationBit) & 7) return DecodeError::BadValue;
    const uint64_t valueBits = e.fields >> Protocol::PoseValueBit;
    // Limiting the highest value bit also limits the size of e.values below.
    if (valueBits >> Protocol::MaxTickValues) return DecodeError::BadValue;
    uint64_t stamp = 0;
    if (!r.GetVarint(stamp)) return Short(r);
    // The accepted range, 1 to 2^62, fits int64_t, so the cast below keeps the value.
    if (stamp == 0 || stamp > (uint64_t(1) << 62)) return DecodeError::BadValue;
    e.stamp = static_cast<int64_t>(stamp);
    for (int k = 0; k < 3; ++k) {
        if (!((e.fields >> (Protocol::PosePositionBit + k)) & 1)) continue;
        int64_t& q = e.position[k];
        if (!r.GetSigned(q)) return Short(r);
        if (q > Protocol::MaxQuantised || q < -Protocol::MaxQuantised) return DecodeError::BadValue;
    }
    if (!r.GetU32(e.rotation)) return Short(r);
    // Counts up to the highest set bit, not the number of set bits: valueBits 101 gives 3 entries,
    // with the unnamed middle one left at 0. An index in e.values therefore equals the bit's
    // index.
    uint64_t valueCount = 0;
    for (uint64_t bits = valueBits; bits; bits >>= 1) ++valueCount;
    e.values.assign(static_cast<size_t>(valueCount), 0);
    for (uint64_t k = 0; k < valueCount; ++k) {
        if (!((valueBits >> k) & 1)) continue;
        if (!r.GetSigned(e.values[k])) return Short(r);
        if (e.values[k] > Protocol::MaxTickValue || e.values[k] < -Protocol::MaxTickValue) return DecodeError::BadValue;
    }
    return DecodeError::None;
}

// A delta entry: differences to the prediction, bit coded (PoseBits.h), in a whole number of bytes.
DecodeError DecodeDeltaPose(WireReader& r, size_t valueCount, PoseEntry& e) {
    // Works on the rest of the message with its own bit position; r does not move until the Skip
    // at the end, which takes the whole bytes used.
    BitReader b(r.Rest());
    auto bad = [&] { return b.ok() ? DecodeError::BadValue : DecodeError::Truncated; };
    if (!b.Difference(Protocol::PoseStampCode, e.stamp)) return bad();
    if (e.stamp > (int64_t(1) << 31) || e.stamp < -(int64_t(1) << 31)) return DecodeError::BadValue;
    // This form sends no field mask, so the stamp and whole-rotation flags are set from what was
    // read.
    if (e.stamp != 0) e.fields |= Protocol::PoseStamp;
    for (int k = 0; k < 3; ++k) {
        if (!b.Difference(Protocol::PosePositionCode, e.position[k])) return bad();
        if (e.position[k] > Protocol::MaxQuantised || e.position[k] < -Protocol::MaxQuantised) return DecodeError::BadValue;
    }
    // One bit chooses between a whole 32-bit rotation and three coded differences.
    bool whole = false;
    if (!b.Bit(whole)) return bad();
    if (whole) {
        uint64_t packed = 0;
        if (!b.Bits(32, packed)) return bad();
        e.rotation = static_cast<uint32_t>(packed);
        e.fields |= Protocol::PoseRotationWhole;
    } else {
        for (int k = 0; k < 3; ++k) {
            if (!b.Difference(Protocol::PoseRotationCode, e.rotationFields[k])) return bad();
            if (e.rotationFields[k] > 1023 || e.rotationFields[k] < -1023) return DecodeError::BadValue;
        }
    }
    // The number of values comes from the caller, which takes it from the object; the message does
    // not state it.
    e.values.assign(valueCount, 0);
    for (int64_t& v : e.values) {
        if (!b.Difference(Protocol::PoseValueCode, v)) return bad();
        if (v > Protocol::MaxTickValue || v < -Protocol::MaxTickValue) return DecodeError::BadValue;
    }
    size_t bytes = 0;
    if (!b.EndByte(bytes)) return DecodeError::BadValue;  // padding bits must be zero
    r.Skip(bytes);
    return DecodeError::None;
}

// Reads the sequence, an optional ack and a list of entries, each either absolute or a delta to
// earlier poses. Entries for unknown objects are counted and skipped rather than failing the
// message, since poses may arrive before a spawn or after a despawn.
DecodeError DecodePoses(WireReader& r, const SchemaLookup& objects, const DecodeContext& ctx, DecodedMessage& out) {
    uint64_t count = 0;
    if (!r.GetVarint(out.sequence) || !r.GetVarint(count)) return Short(r);
    if (out.sequence == 0) return DecodeError::BadValue;
    // The low bit of count tells whether an ack follows: a field of 7 means an ack and 3 entries.
    out.hasAck = (count & 1) != 0;
    count >>= 1;
    if (out.hasAck) {
        uint8_t low = 0;
        if (!r.GetU8(low)) return Short(r);
        out.ack = low;
    }
    if (count > r.remaining()) return DecodeError::Truncated;  // each entry takes at least three bytes
    for (uint64_t i = 0; i < count; ++i) {
        PoseEntry e;
        uint8_t bases = 0;
        if (!r.GetVarint(e.objectId) || !r.GetU8(bases)) return Short(r);
        // Both bases are distances back from this sequence, the second counted from the first:
        // 0x21 gives base1 = 1 and base2 = 1 + 2 = 3. The largest possible are 15 and 30.
        e.base1 = bases & 15;
        e.base2 = e.base1 && (bases >> 4) ? e.base1 + (bases >> 4) : 0;
        if (e.base1 == 0 && (bases >> 4)) return DecodeError::BadValue;      // a second base without a first
        if (e.base1 >= out.sequence || e.base2 >= out.sequence) return DecodeError::BadValue;  // before the first pose
        const ObjectSchema* schema = objects.FindObject(e.objectId);
        DecodeError err = DecodeError::None;
        // An absolute entry names its own fields, so it can be read to its end even when the
        // object is unknown.
        if (e.base1 == 0) {
            err = DecodeAbsolutePose(r, e);
        } else {
            // A delta entry names no fields: it holds as many values as its object has, so a receiver must know the
            // object to read past it. One that has just left is still known; of any other the rest of the message
            // cannot be read, and none of its poses are used.
            const int values = schema ? static_cast<int>(schema->tickValues) : objects.GoneTickValues(e.objectId);
            // This entry and those after it count as skipped: with 5 entries, failing at index 2
            // adds 3. The result is still None, so a caller learns of it from posesUnreadable, and
            // skipping the rest satisfies the end check in Decode.
            if (values < 0) {
                out.poses.clear();
                out.skippedPoses += count - i;
                out.highestSkippedId = std::max(out.highestSkippedId, e.objectId);
                out.posesUnreadable = true;
                r.Skip(r.remaining());
                return DecodeError::None;
            }
            err = DecodeDeltaPose(r, static_cast<size_t>(values), e);
        }
        if (err != DecodeError::None) return err;
        // Tested only after the entry has been read, so that the reader stands at the start of the
        // next one.
        if (!schema) {  // overtook its spawn, or outlived its despawn
            ++out.skippedPoses;
            out.highestSkippedId = std::max(out.highestSkippedId, e.objectId);
            continue;
        }
        if (!schema->hasPose) return DecodeError::UnknownComponent;
        if (e.values.size() > schema->tickValues) return DecodeError::UnknownVariable;
        if (!ctx.fromHost && schema->owner != ctx.sender) return DecodeError::NotOwner;
        // An absolute entry ends at its highest named value; the zeros give each accepted pose as
        // many values as its object has. For a delta entry the size already matches.
        e.values.resize(schema->tickValues, 0);
        out.poses.push_back(std::move(e));
    }
    return DecodeError::None;
}

// Reads parameter changes for one component. Only indices are sent; the schema gives each
// parameter's type and so how many bytes to read.
DecodeError DecodeAnimator(WireReader& r, const SchemaLookup& objects, const DecodeContext& ctx, DecodedMessage& out) {
    uint64_t component = 0, count = 0;
    if (!r.GetVarint(out.objectId) || !r.GetVarint(component) || !r.GetVarint(count)) return Short(r);
    const ObjectSchema* schema = objects.FindObject(out.objectId);
    if (!schema) return DecodeError::UnknownObject;
    if (component >= schema->components.size()) return DecodeError::UnknownComponent;
    const ComponentSchema& cs = schema->components[component];
    if (cs.animatorParams.empty()) return DecodeError::UnknownComponent;
    // A client must own the object, and the component must also let its owner write; the host
    // needs neither.
    if (!ctx.fromHost && (!cs.animatorOwnerWrites || schema->owner != ctx.sender)) return DecodeError::NotOwner;
    if (count == 0 || count > cs.animatorParams.size()) return DecodeError::UnknownVariable;
    out.componentIndex = static_cast<uint32_t>(component);
    for (uint64_t i = 0; i < count; ++i) {
        ParameterChange p;
        uint64_t index = 0;
        if (!r.GetVarint(index)) return Short(r);
        if (index >= cs.animatorParams.size()) return DecodeError::UnknownVariable;
        p.index = static_cast<uint32_t>(index);
        p.type = cs.animatorParams[index];
        switch (p.type) {
            case Protocol::ParamFloat:
                if (!r.GetFloat(p.f)) return Short(r);
                if (!std::isfinite(p.f)) return DecodeError::BadValue;
                break;
            case Protocol::ParamInt:
                if (!r.GetSigned(p.i)) return Short(r);
                // The wire integer is read as 64 bits, but a parameter has to fit in 32.
                if (p.i > INT32_MAX || p.i < INT32_MIN) return DecodeError::BadValue;
                break;
            case Protocol::ParamBool:
                if (!r.GetBool(p.b)) return Short(r);
                break;
            default: break;  // a trigger carries no value
        }
        out.parameters.push_back(p);
    }
    return DecodeError::None;
}

// Reads the fixed fields and splits off one block of bytes per component, without looking inside
// the blocks. Their contents depend on the object's schema, which this function is not given.
DecodeError DecodeSpawn(WireReader& r, DecodedMessage& out) {
    uint64_t components = 0;
    if (!r.GetVarint(out.objectId) || !r.GetU32(out.templateId) || !r.GetU32(out.layoutHash) || !r.GetVarint(out.ownerId) ||
        !r.GetU8(out.flags))
        return Short(r);
    if (out.flags & ~(Protocol::SpawnPlayerObject | Protocol::SpawnSceneBound | Protocol::SpawnInScene))
        return DecodeError::BadValue;
    // The flag and the template must agree both ways: neither an in-scene spawn with another
    // template nor the scene template without the flag is accepted.
    if (((out.flags & Protocol::SpawnInScene) != 0) != (out.templateId == Protocol::SceneTemplate))
        return DecodeError::BadValue;
    for (float& f : out.position)
        if (!r.GetFloat(f)) return Short(r);
    for (float& f : out.rotation)
        if (!r.GetFloat(f)) return Short(r);
    for (float f : out.position)
        if (!std::isfinite(f)) return DecodeError::BadValue;
    for (float f : out.rotation)
        if (!std::isfinite(f)) return DecodeError::BadValue;
    if (!r.GetVarint(components)) return Short(r);
    if (components > r.remaining()) return DecodeError::Truncated;  // each state has at least its length byte
    for (uint64_t i = 0; i < components; ++i) {
        uint64_t n = 0;
        std::span<const uint8_t> state;
        // A length of 0 is valid and still adds an empty state, which keeps the states lined up
        // with the components.
        if (!r.GetVarint(n) || n > r.remaining() || !r.GetBytes(static_cast<size_t>(n), state)) return Short(r);
        out.componentStates.push_back(state);
    }
    return DecodeError::None;
}

// Variables, Poses and Animator may come from either side; their decoders then check a client's
// ownership object by object.
bool AllowedFrom(MessageKind kind, bool fromHost) {
    switch (kind) {
        case MessageKind::ConnectRequest:
        case MessageKind::Request: return !fromHost;
        case MessageKind::ConnectAccept:
        case MessageKind::ConnectRefuse:
        case MessageKind::Spawn:
        case MessageKind::Despawn:
        case MessageKind::Goodbye: return fromHost;
        case MessageKind::Variables:
        case MessageKind::Poses:
        case MessageKind::Animator: return true;
    }
    return false;
}

}  // namespace

DecodeError MessageDecoder::Decode(std::span<const uint8_t> bytes, const SchemaLookup& objects, const DecodeContext& ctx,
                                   DecodedMessage& out) {
    // Clears what an earlier call left, since the decoders append to the lists in out.
    out = DecodedMessage{};
    if (bytes.empty()) return DecodeError::Empty;
    if (bytes.size() > Protocol::MaxMessageBytes) return DecodeError::Oversized;
    WireReader r(bytes);
    uint8_t kindByte = 0;
    r.GetU8(kindByte);
    // Checked before the cast so that only bytes from 1 to Goodbye become a MessageKind. A kind
    // numbered above Goodbye would be refused here until this bound is raised.
    if (kindByte < 1 || kindByte > static_cast<uint8_t>(MessageKind::Goodbye)) return DecodeError::UnknownKind;
    out.kind = static_cast<MessageKind>(kindByte);
    if (!AllowedFrom(out.kind, ctx.fromHost)) return DecodeError::UnknownKind;

    DecodeError e = DecodeError::None;
    switch (out.kind) {
        case MessageKind::ConnectRequest:
            // On a version mismatch the result is None with gameVersion and playerId unread, so a
            // caller must compare protocolVersion before using them.
            if (!r.GetVarint(out.protocolVersion)) return Short(r);
            // A different protocol version may lay out the rest differently: stop here and let the
            // host refuse it by version rather than as garbage.
            if (out.protocolVersion != Protocol::Version) return DecodeError::None;
            if (!r.GetString(out.gameVersion, Protocol::MaxVersionBytes) ||
                !r.GetString(out.playerId, Protocol::MaxPlayerIdBytes))
                return Short(r);
            if (!Utf8::IsValid(out.gameVersion) || !Utf8::IsValid(out.playerId)) return DecodeError::BadValue;
            break;
        case MessageKind::ConnectAccept:
            if (!r.GetVarint(out.clientId) || !r.GetVarint(out.tickRate)) return Short(r);
            if (out.clientId == 0 || out.tickRate == 0 || out.tickRate > 1000) return DecodeError::BadValue;
            break;
        case MessageKind::ConnectRefuse:
        case MessageKind::Goodbye:
            if (!r.GetString(out.reason, Protocol::MaxReasonBytes)) return Short(r);
            if (!Utf8::IsValid(out.reason)) return DecodeError::BadValue;
            break;
        case MessageKind::Spawn: e = DecodeSpawn(r, out); break;
        case MessageKind::Despawn:
            if (!r.GetVarint(out.objectId) || !r.GetBool(out.destroy)) return Short(r);
            break;
        case MessageKind::Variables: e = DecodeVariables(r, objects, ctx, out); break;
        case MessageKind::Request: e = DecodeRequest(r, objects, ctx, out); break;
        case MessageKind::Poses: e = DecodePoses(r, objects, ctx, out); break;
        case MessageKind::Animator: e = DecodeAnimator(r, objects, ctx, out); break;
    }
    if (e != DecodeError::None) return e;
    if (!r.ok()) return Short(r);
    // A message must be used up exactly; leftover bytes fail it even if all its fields were valid.
    return r.atEnd() ? DecodeError::None : DecodeError::TrailingBytes;
}

// Checks a decoded spawn against the schema of its object. The component count and layout hash
// must match first; then each state has to be read exactly to its end by that component's value
// functions.
DecodeError MessageDecoder::CheckSpawnState(const DecodedMessage& spawn, const ObjectSchema& schema) {
    if (spawn.componentStates.size() != schema.components.size() || spawn.layoutHash != schema.layoutHash)
        return DecodeError::UnknownComponent;
    size_t first = 0;
    for (size_t c = 0; c < schema.components.size(); ++c) {
        const uint32_t n = schema.components[c].slotCount;
        // schema.values is one flat list in component order. With slot counts 2 and 3, the first
        // component uses entries 0 to 1 and the second 2 to 4; this test keeps the index inside
        // the list.
        if (first + n > schema.values.size()) return DecodeError::UnknownVariable;
        WireReader r(spawn.componentStates[c]);
        for (uint32_t i = 0; i < n; ++i)
            if (!schema.values[first + i](r)) return Short(r);
        if (!r.atEnd()) return DecodeError::TrailingBytes;
        first += n;
    }
    return DecodeError::None;
}

}  // namespace engine
