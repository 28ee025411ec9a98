/*
 * Gathers changed variables and custom component parameters into messages, and applies those that
 * arrive. MarkDirty queues an object, SendVariables drains that queue into one batch per
 * connection, and ApplyVariables on the host marks the object dirty again, so a client's change
 * reaches the other clients through the same send path. Custom parameters skip the queue:
 * SendCustom walks the spawned objects, and a flag set by ApplyAnimator tells the host to pass
 * changes on. The queue holds plain pointers, so Forget has to run before a queued object is
 * destroyed.
 */
#include "engine/net/Replication.h"

#include <algorithm>
#include <map>

#include "engine/net/Connections.h"
#include "engine/net/NetworkedComponent.h"
#include "engine/net/NetworkedObject.h"
#include "engine/net/ReplicatedVariable.h"
#include "engine/net/Spawning.h"
#include "engine/net/WireReader.h"
#include "engine/net/WireWriter.h"

namespace engine {

namespace {
constexpr size_t kBatchBytes = 16 * 1024;  // a Variables message is split beyond this

// Counts 7 bits per byte, with at least one byte for zero: 127 takes 1, while 300 shifts down to 2
// and takes 2.
size_t VarintSize(uint64_t v) {
    size_t n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}
}  // namespace

void Replication::MarkDirty(NetworkedObject& obj) {
    if (!obj.spawned_) return;  // a change callback may have despawned it meanwhile
    // An object is queued once, however many of its variables change.
    if (std::find(dirty_.begin(), dirty_.end(), &obj) == dirty_.end()) dirty_.push_back(&obj);
}

void Replication::Forget(NetworkedObject& obj) { std::erase(dirty_, &obj); }

void Replication::SendVariables() {
    // One record per dirty object: id, count, then (gap to the previous slot, value) in slot order.
    std::map<ConnectionId, std::pair<uint64_t, std::vector<uint8_t>>> batches;
    auto flush = [&](ConnectionId conn, std::pair<uint64_t, std::vector<uint8_t>>& b) {
        if (b.first == 0) return;
        std::vector<uint8_t> msg = NetContext::Begin(MessageKind::Variables);
        WireWriter w(msg);
        w.PutVarint(b.first);
        w.PutBytes(b.second);
        if (NetPeer* peer = connections_.Find(conn)) connections_.Send(*peer, Channel::Reliable, msg);
        b = {};
    };
    // Taking the list first means an object marked during this pass is queued for the next one.
    auto dirty = std::move(dirty_);
    dirty_.clear();
    std::vector<uint8_t> record;
    for (NetworkedObject* obj : dirty) {
        if (!obj->spawned_) continue;
        record.clear();
        WireWriter w(record);
        w.PutVarint(obj->id_);
        // The changed slots as a bit mask or as a count and gaps, whichever is shorter.
        uint64_t count = 0, mask = 0, gapBytes = 0, next = 0;
        for (uint64_t s = 0; s < obj->slots_.size(); ++s) {
            ReplicatedVariable* v = obj->slots_[s];
            if (v && v->tickValue && obj->pose_) v->dirty = false;  // it travels with the pose
            if (!v || !v->dirty) continue;
            if (!v->ValueIsFinite()) {
                // Peers would refuse it; it stays local and the next finite value goes out as usual.
                v->dirty = false;
                // WriteChange is not called here, so the baseline stays at what receivers hold and
                // the next finite value is encoded against it. The flag limits the log to one line
                // per variable.
                if (!v->warnedNotFinite)
                    ctx_.Log("Replicated variable \"" + v->name() + "\" of " + v->component().TypeName() +
                                 " holds NaN or infinity; it is not sent",
                             true);
                v->warnedNotFinite = true;
                continue;
            }
            ++count;
            if (s < 63) mask |= uint64_t(1) << s;
            gapBytes += VarintSize(s - next);
            next = s + 1;
        }
        if (count == 0) continue;
        // The mask is shifted left by one to make room for the form bit, hence the limit of 63
        // slots. With slots 0 and 2 changed, the mask is 5 and goes out as 11 in one byte, against
        // three bytes for count and gaps. With only slot 40 changed, the mask needs six bytes and
        // the count form two.
        const bool useMask = obj->slots_.size() <= 63 && VarintSize(mask * 2 + 1) < VarintSize(count * 2) + gapBytes;
        w.PutVarint(useMask ? mask * 2 + 1 : count * 2);
        next = 0;
        for (uint64_t s = 0; s < obj->slots_.size(); ++s) {
            ReplicatedVariable* v = obj->slots_[s];
            if (!v || !v->dirty) continue;
            if (!useMask) w.PutVarint(s - next);
            // WriteChange moves the baseline, so it must run once per change; the finished record
            // is then copied to each receiver.
            v->WriteChange(w);
            v->dirty = false;
            next = s + 1;
        }
        for (auto& [conn, peer] : connections_.peers()) {
            if (!peer.accepted || peer.closing) continue;
            // The host skips the owner, which already has its own values, and clients that do not
            // know the object yet.
            if (ctx_.host() && (peer.clientId == obj->owner_ || !spawning_.Knows(conn, obj->id_))) continue;
            auto& b = batches[conn];
            b.first++;
            b.second.insert(b.second.end(), record.begin(), record.end());
            // The size is tested after appending, so a record is never cut in two and a batch can
            // exceed the limit by its last record.
            if (b.second.size() > kBatchBytes) flush(conn, b);
        }
    }
    for (auto& [conn, b] : batches) flush(conn, b);
}

std::vector<uint8_t> Replication::CustomMessage(uint64_t objectId, NetworkedComponent& c, bool everything) {
    std::vector<uint8_t> body;
    WireWriter bw(body);
    // The body is written first because the count that precedes it in the message is known only
    // afterwards.
    const uint32_t n = c.WriteCustomChanges(bw, everything);
    if (n == 0) return {};
    std::vector<uint8_t> msg = NetContext::Begin(MessageKind::Animator);
    WireWriter w(msg);
    w.PutVarint(objectId);
    w.PutVarint(c.index_);
    w.PutVarint(n);
    w.PutBytes(body);
    return msg;
}

void Replication::SendCustom() {
    for (auto& [id, obj] : spawning_.objects()) {
        for (NetworkedComponent* c : obj->components_) {
            if (!c || c->customParameterTypes().empty()) continue;
            const bool writer = c->customOwnerWrites() ? obj->owner_ == ctx_.localId : ctx_.host();
            const bool relay = c->customRelay_ && ctx_.host();
            if (!writer && !relay) continue;
            c->customRelay_ = false;
            const std::vector<uint8_t> anim = CustomMessage(id, *c, false);
            if (anim.empty()) continue;
            for (auto& [conn, peer] : connections_.peers()) {
                if (!peer.accepted || peer.closing) continue;
                // The owner is skipped only when it writes the parameters itself; otherwise it
                // needs the host's changes like any other client.
                if (ctx_.host() && (!spawning_.Knows(conn, id) || (c->customOwnerWrites() && peer.clientId == obj->owner_)))
                    continue;
                connections_.Send(peer, Channel::Reliable, anim);
            }
        }
    }
}

void Replication::ApplyVariables(const DecodedMessage& m) {
    for (const VariableChange& c : m.changes) {
        NetworkedObject* obj = spawning_.Find(c.objectId);
        if (!obj || c.slot >= obj->slots_.size() || !obj->slots_[c.slot]) continue;
        if (obj->owner_ == ctx_.localId && ctx_.client()) continue;  // our own values are ours
        ReplicatedVariable* v = obj->slots_[c.slot];
        WireReader r(c.value);
        v->ReadChange(r);
        if (ctx_.host()) {  // pass it on to the other clients
            // Replicated's ReadChange leaves the baseline alone, so arrivals between two sends
            // merge: with a baseline of 5, values 6 and then 8 go out as one change from 5 to 8.
            v->dirty = true;
            MarkDirty(*obj);
        }
    }
}

void Replication::ApplyAnimator(const DecodedMessage& m) {
    NetworkedObject* obj = spawning_.Find(m.objectId);
    if (!obj || m.componentIndex >= obj->components_.size() || !obj->components_[m.componentIndex]) return;
    NetworkedComponent* c = obj->components_[m.componentIndex];
    for (const ParameterChange& p : m.parameters) c->ApplyCustomParameter(p.index, p.f, p.i, p.b);
    if (ctx_.host()) c->customRelay_ = true;
}

bool Replication::ChangesAreFinite(const DecodedMessage& m) const {
    for (const VariableChange& c : m.changes) {
        NetworkedObject* obj = spawning_.Find(c.objectId);
        ReplicatedVariable* v = obj && c.slot < obj->slots_.size() ? obj->slots_[c.slot] : nullptr;
        WireReader r(c.value);
        // Changes for an unknown object or an empty slot pass, since ApplyVariables skips them as
        // well.
        if (v && !v->ChangeIsFinite(r)) return false;
    }
    return true;
}

}  // namespace engine
