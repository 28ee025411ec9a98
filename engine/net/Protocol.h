#pragma once
// Message kinds and limits of the peer-to-peer protocol. WIRE.md in this folder is the full description.
#include <cstdint>

namespace engine {

/// First byte of every message.
enum class MessageKind : uint8_t {
    ConnectRequest = 1,  ///< client → host: protocol version, game version, lobby player id
    ConnectAccept = 2,   ///< host → client: the client's id, the tick rate
    ConnectRefuse = 3,   ///< host → client: why the connection is refused (the host then closes it)
    Spawn = 4,           ///< host → client: a networked object with its owner, pose and current values
    Despawn = 5,         ///< host → client: an object leaves the network (and is destroyed or kept)
    Variables = 6,       ///< either way: changed replicated variables of a tick, batched per object
    Request = 7,         ///< client → host: a host request with its encoded arguments
    Poses = 8,           ///< either way, unreliable: quantised object poses of a tick plus an acknowledgement
    Animator = 9,        ///< either way: changed animator parameters of one component
    Goodbye = 10,        ///< host → client: the reason the host is about to close the connection
};

struct Protocol {
    static constexpr uint32_t Version = 4;                ///< bumped on any change to WIRE.md
    static constexpr size_t MaxMessageBytes = 64 * 1024;  ///< larger messages are refused unread
    static constexpr size_t MaxWaitingBytes = 4 * MaxMessageBytes;  ///< received, not yet read, per connection
    static constexpr size_t MaxVersionBytes = 64;         ///< game version string
    static constexpr size_t MaxPlayerIdBytes = 128;       ///< lobby player id
    static constexpr size_t MaxReasonBytes = 256;         ///< refuse and goodbye reasons
    static constexpr uint32_t SceneTemplate = 0;          ///< template id of objects placed in a scene
    static constexpr float PositionScale = 512.0f;        ///< quantised position units per metre (≈2 mm)
    static constexpr int64_t MaxQuantised = int64_t(1) << 31;  ///< |quantised coordinate| limit

    // Spawn flags
    static constexpr uint8_t SpawnPlayerObject = 1;  ///< the owner's player object
    static constexpr uint8_t SpawnSceneBound = 2;    ///< destroyed when the scene unloads
    static constexpr uint8_t SpawnInScene = 4;       ///< placed in the scene; matched by id, not instantiated
    // Fields of an absolute pose entry (its `fields` varint); a delta entry sets the first two as well
    static constexpr uint64_t PoseStamp = 1;          ///< the owner's time is given (else implied)
    static constexpr uint64_t PoseRotationWhole = 2;  ///< the rotation is a whole packed u32 (else three differences)
    static constexpr int PosePositionBit = 2;         ///< bits 2–4: position coordinates x, y, z follow
    static constexpr int PoseRotationBit = 5;         ///< bits 5–7: rotation field differences follow
    static constexpr int PoseValueBit = 8;            ///< bits 8…: per-tick value i follows
    // Orders of the Exp-Golomb codes of a delta entry's differences (PoseBits.h): about the size a steady rider's
    // differences have, so that most take a few bits.
    static constexpr int PoseStampCode = 0;
    static constexpr int PosePositionCode = 3;
    static constexpr int PoseRotationCode = 2;
    static constexpr int PoseValueCode = 2;
    static constexpr uint64_t MaxPoseBaseAge = 15;    ///< ticks; older poses are not used as bases
    static constexpr uint64_t MaxTickValues = 48;     ///< per-tick values one object may carry
    static constexpr int64_t MaxTickValue = int64_t(1) << 40;  ///< |quantised per-tick value| limit

    // Animator parameter types
    static constexpr uint8_t ParamFloat = 0, ParamInt = 1, ParamBool = 2, ParamTrigger = 3;

    /// 32-bit FNV-1a of a name: the id of a spawnable template on the wire.
    static constexpr uint32_t HashName(const char* s, size_t n) {
        uint32_t h = 2166136261u;
        for (size_t i = 0; i < n; ++i) {
            h ^= static_cast<uint8_t>(s[i]);
            h *= 16777619u;
        }
        return h == SceneTemplate ? 1u : h;
    }
};

}  // namespace engine
