#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/net/MessageSchema.h"
#include "engine/net/Protocol.h"

namespace engine {

/// Why a message was refused.
enum class DecodeError : uint8_t {
    None,
    Empty,            ///< no bytes at all
    Oversized,        ///< longer than Protocol::MaxMessageBytes
    UnknownKind,      ///< first byte is no message kind, or one this side never receives
    Truncated,        ///< ended inside a field
    TrailingBytes,    ///< bytes left after a complete message
    UnknownObject,    ///< no object with that network id
    UnknownComponent, ///< component index past the object's networked components
    UnknownVariable,  ///< variable slot past the object's replicated variables
    UnknownRequest,   ///< no host request with that id on the component
    NotOwner,         ///< a write or request by a client that does not own the object
    BadValue,         ///< a value out of range (text too long or not UTF-8, bool not 0/1, NaN pose, ...)
    Repeated,         ///< a Variables message names one object twice
    OverBudget,       ///< a host request beyond the sender's budget for its kind (counted by the host, not the decoder)
};

const char* DecodeErrorName(DecodeError e);

struct VariableChange {
    uint64_t objectId = 0;
    uint32_t slot = 0;
    std::span<const uint8_t> value;  ///< the value's wire bytes, already checked against its shape
};

struct PoseEntry {
    uint64_t objectId = 0;
    uint64_t base1 = 0, base2 = 0;  ///< how many sequences back the bases are (0: none; base1 0 = absolute)
    uint64_t fields = 0;            ///< which fields follow (Protocol::Pose* bits)
    int64_t stamp = 0;              ///< absolute: the owner's time (ms); delta: the difference to the implied time
    int64_t position[3] = {};       ///< quantised (absolute, or the difference to the prediction)
    uint32_t rotation = 0;          ///< with PoseRotationWhole: smallest-three packed rotation
    int64_t rotationFields[3] = {}; ///< otherwise: differences of its three 10-bit fields to the prediction
    std::vector<int64_t> values;    ///< per-tick values (absolute, or differences to the prediction); absent = 0
};

struct ParameterChange {
    uint32_t index = 0;
    uint8_t type = 0;
    float f = 0;
    int64_t i = 0;
    bool b = false;
};

struct DecodedMessage {
    MessageKind kind{};
    // ConnectRequest
    uint64_t protocolVersion = 0;
    std::string gameVersion, playerId;
    // ConnectAccept
    uint64_t clientId = 0, tickRate = 0;
    // ConnectRefuse, Goodbye
    std::string reason;
    // Spawn, Despawn, Request, Animator
    uint64_t objectId = 0;
    uint32_t templateId = 0;
    uint32_t layoutHash = 0;  ///< Spawn: the sender's ObjectSchema::layoutHash
    uint64_t ownerId = 0;
    uint8_t flags = 0;
    float position[3] = {}, rotation[4] = {};
    std::vector<std::span<const uint8_t>> componentStates;  ///< Spawn: each component's values, unchecked
    bool destroy = true;                                     ///< Despawn
    uint32_t componentIndex = 0;                             ///< Request, Animator
    uint32_t requestId = 0;
    std::span<const uint8_t> payload;                        ///< Request arguments, checked
    // Variables
    std::vector<VariableChange> changes;
    // Poses
    uint64_t sequence = 0;
    uint64_t ack = 0;     ///< the low 8 bits of the newest sequence the sender received from us
    bool hasAck = false;
    std::vector<PoseEntry> poses;
    uint64_t skippedPoses = 0;     ///< entries for objects this side does not have
    uint64_t highestSkippedId = 0; ///< the largest object id among them
    bool posesUnreadable = false;  ///< a delta entry of an object this side does not know: no pose of it is used
    // Animator
    std::vector<ParameterChange> parameters;
};

/// Who sent the bytes.
struct DecodeContext {
    bool fromHost = false;  ///< true on a client (everything comes from the host)
    uint64_t sender = 0;    ///< the sending client id, when the host decodes
};

// Parses and checks one whole message. Nothing of a message that fails is reported, so a caller
// applies all of it or none of it. Pose entries of objects this peer does not know are skipped: poses
// travel unreliably and may overtake the spawn or follow the despawn of their object.
class MessageDecoder {
public:
    static DecodeError Decode(std::span<const uint8_t> bytes, const SchemaLookup& objects, const DecodeContext& ctx,
                              DecodedMessage& out);
    /// Checks a Spawn message's per-component values against the schema of the freshly made object.
    static DecodeError CheckSpawnState(const DecodedMessage& spawn, const ObjectSchema& schema);
};

}  // namespace engine
