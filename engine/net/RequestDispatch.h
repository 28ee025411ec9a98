#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "engine/net/MessageDecoder.h"
#include "engine/net/NetContext.h"

namespace engine {

class Connections;
class NetworkedObject;
class Spawning;

// Host requests: a client's go to the host as Request messages, the host's own run at the start of
// the next frame; on the host each runs its handler with the sender known.
class RequestDispatch {
public:
    RequestDispatch(NetContext& ctx, Connections& connections, Spawning& spawning)
        : ctx_(ctx), connections_(connections), spawning_(spawning) {}

    void Send(NetworkedObject& obj, uint32_t componentIndex, uint32_t requestId, const std::vector<uint8_t>& payload);
    /// Host: runs the requests the host made itself since the last frame.
    void RunLocal();
    /// Host: runs one checked request from `sender`.
    void Apply(uint64_t sender, uint64_t objectId, uint32_t component, uint32_t requestId, std::span<const uint8_t> payload);
    /// True when the request's arguments hold no NaN or infinity.
    bool ArgsAreFinite(const DecodedMessage& m) const;
    /// The sender of the request running now.
    uint64_t sender() const { return sender_; }
    void Clear() { local_.clear(); }

private:
    struct LocalRequest {
        uint64_t objectId;
        uint32_t component;
        uint32_t requestId;
        std::vector<uint8_t> payload;
    };

    NetContext& ctx_;
    Connections& connections_;
    Spawning& spawning_;
    std::vector<LocalRequest> local_;
    uint64_t sender_ = 0;
};

}  // namespace engine
