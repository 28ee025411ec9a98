#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/net/MessageDecoder.h"
#include "engine/net/NetContext.h"

namespace engine {

class Connections;
class NetworkedObject;
class Spawning;

// Host requests: a client's go to the host as Request messages, the host's own run at the start of
// the next frame; on the host each runs its handler with the sender known. Each client has a budget
// per request kind (a token bucket: NetLimits::requestBurst at once, requestsPerSecond sustained);
// a request over it is refused and counted like an invalid message. The host's own requests are not limited.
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
    /// Takes one request of this kind from the client's budget; false when it is spent.
    bool TakeBudget(uint64_t clientId, uint32_t requestId, double now);
    /// While a handler runs: refuses its request, counted against the sender like an invalid message.
    void Refuse(const std::string& why);
    void ForgetClient(uint64_t clientId) { budgets_.erase(clientId); }
    /// The sender of the request running now.
    uint64_t sender() const { return sender_; }
    void Clear() {
        local_.clear();
        budgets_.clear();
    }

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
    struct Bucket {
        double tokens = 0, refilledAt = 0;
    };

    std::vector<LocalRequest> local_;
    uint64_t sender_ = 0;
    const std::string* running_ = nullptr;  // name of the request whose handler runs now
    std::unordered_map<uint64_t, std::unordered_map<uint32_t, Bucket>> budgets_;  // client → request id → bucket
};

}  // namespace engine
