/*
 * Carries a request from the peer that makes it to its handler on the host. Send writes a message
 * on a client but queues in local_ on the host, where RunLocal later hands the queue to Apply with
 * sender 0. Apply sets sender_ and running_ around the handler, and Refuse reads them to decide
 * whom to answer. Apply calls neither TakeBudget nor ArgsAreFinite, so those checks belong before
 * it.
 */
#include "engine/net/RequestDispatch.h"

#include <algorithm>

#include "engine/net/Connections.h"
#include "engine/net/HostRequest.h"
#include "engine/net/NetworkedComponent.h"
#include "engine/net/NetworkedObject.h"
#include "engine/net/Spawning.h"
#include "engine/net/WireReader.h"
#include "engine/net/WireWriter.h"

namespace engine {

void RequestDispatch::Send(NetworkedObject& obj, uint32_t componentIndex, uint32_t requestId, const std::vector<uint8_t>& payload) {
    if (ctx_.host()) {
        local_.push_back({obj.id_, componentIndex, requestId, payload});
        return;
    }
    NetPeer* host = connections_.Host();
    if (!host) return;
    std::vector<uint8_t> msg = NetContext::Begin(MessageKind::Request);
    WireWriter w(msg);
    w.PutVarint(obj.id_);
    w.PutVarint(componentIndex);
    w.PutU32(requestId);
    w.PutVarint(payload.size());
    w.PutBytes(payload);
    connections_.Send(*host, Channel::Reliable, msg);
}

void RequestDispatch::RunLocal() {
    // The queue is moved out first: a handler that makes another request appends to the emptied
    // local_, and that request waits for the next call.
    auto local = std::move(local_);
    local_.clear();
    for (LocalRequest& r : local) Apply(0, r.objectId, r.component, r.requestId, r.payload);
}

void RequestDispatch::Apply(uint64_t sender, uint64_t objectId, uint32_t component, uint32_t requestId,
                            std::span<const uint8_t> payload) {
    NetworkedObject* obj = spawning_.Find(objectId);
    if (!obj || component >= obj->components_.size() || !obj->components_[component]) return;
    NetworkedComponent* c = obj->components_[component];
    for (HostRequestBase* r : c->requests()) {
        if (r->id() != requestId) continue;
        // The host's own requests arrive as sender 0, which matches only objects whose owner is 0.
        if (r->requireOwnership() && obj->owner_ != sender) {
            ctx_.Log(NetContext::kOwnershipError, true);
            return;
        }
        WireReader reader(payload);
        sender_ = sender;
        running_ = &r->name();
        r->Dispatch(reader);
        sender_ = 0;
        running_ = nullptr;
        return;
    }
}

bool RequestDispatch::TakeBudget(uint64_t clientId, uint32_t requestId, double now) {
    const NetLimits& l = ctx_.limits;
    auto [it, fresh] = budgets_[clientId].try_emplace(requestId);
    Bucket& b = it->second;
    if (fresh) b = {l.requestBurst, now};
    // With a burst of 10 and 5 per second, 2 tokens left 0.4 s ago become 4; after a long pause
    // the bucket stops at 10.
    b.tokens = std::min(l.requestBurst, b.tokens + (now - b.refilledAt) * l.requestsPerSecond);
    b.refilledAt = now;
    if (b.tokens < 1) return false;
    b.tokens -= 1;
    return true;
}

void RequestDispatch::Refuse(const std::string& why) {
    const std::string line = (running_ ? *running_ + ": " : std::string()) + why;
    NetPeer* peer = sender_ != 0 ? connections_.OfClient(sender_) : nullptr;
    if (peer)
        connections_.Refuse(*peer, line);
    else
        ctx_.Log(line, true);  // the host's own request, or a sender already gone
}

bool RequestDispatch::ArgsAreFinite(const DecodedMessage& m) const {
    NetworkedObject* obj = spawning_.Find(m.objectId);
    NetworkedComponent* c = obj && m.componentIndex < obj->components_.size() ? obj->components_[m.componentIndex] : nullptr;
    if (c)
        for (HostRequestBase* r : c->requests())
            if (r->id() == m.requestId) {
                WireReader args(m.payload);
                if (!r->ArgsAreFinite(args)) return false;
            }
    // An unknown object, component or request also passes, since Apply drops those itself.
    return true;
}

}  // namespace engine
