#pragma once
#include <cstdint>
#include <vector>

#include "engine/net/MessageDecoder.h"
#include "engine/net/NetContext.h"

namespace engine {

class Connections;
class NetworkedComponent;
class NetworkedObject;
class Spawning;

// Replicated variables and components' custom state (animator parameters): changes batched per object
// on the tick, applied on arrival, and relayed by the host to the other clients that have the object.
class Replication {
public:
    Replication(NetContext& ctx, Connections& connections, Spawning& spawning)
        : ctx_(ctx), connections_(connections), spawning_(spawning) {}

    /// A variable of the object changed; it goes out on the next tick.
    void MarkDirty(NetworkedObject& obj);
    void Forget(NetworkedObject& obj);
    void Clear() { dirty_.clear(); }

    void SendVariables();
    void SendCustom();
    void ApplyVariables(const DecodedMessage& m);
    void ApplyAnimator(const DecodedMessage& m);
    /// True when every change of a Variables message leaves its variable finite.
    bool ChangesAreFinite(const DecodedMessage& m) const;

    /// An Animator message with the component's custom changes (all of its state with `everything`); empty when none.
    static std::vector<uint8_t> CustomMessage(uint64_t objectId, NetworkedComponent& c, bool everything);

private:
    NetContext& ctx_;
    Connections& connections_;
    Spawning& spawning_;
    std::vector<NetworkedObject*> dirty_;
};

}  // namespace engine
