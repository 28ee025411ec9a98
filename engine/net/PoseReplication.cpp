#include "engine/net/PoseReplication.h"

#include <algorithm>
#include <cmath>

#include "engine/core/World.h"
#include "engine/net/Connections.h"
#include "engine/net/NetworkedObject.h"
#include "engine/net/NetworkedTransform.h"
#include "engine/net/PoseBits.h"
#include "engine/net/Spawning.h"

namespace engine {

namespace {
constexpr uint64_t kResendTicks = 4;   // a relayed pose not acknowledged by then goes again (once the owner stops)
constexpr size_t kRelayPerTick = 3;    // relayed poses of one object per message at most

// The prediction both sides make from the acknowledged bases: a straight line, in the owner's time, through the
// two newest (or the newest alone). Integer arithmetic, so sender and receiver get the same numbers.
int64_t Extend(int64_t q1, const int64_t* q2, int64_t ahead, int64_t span) {
    if (!q2 || span <= 0 || ahead < -2000 || ahead > 2000) return q1;
    const int64_t x = (q1 - *q2) * ahead;
    const int64_t step = x >= 0 ? (x + span / 2) / span : -((-x + span / 2) / span);
    return q1 + step;
}

int64_t RotationField(uint32_t packed, int k) { return (packed >> (20 - 10 * k)) & 0x3FF; }

struct Prediction {
    uint64_t stamp = 0;
    int64_t position[3] = {};
    int64_t rotation[3] = {};
    uint32_t rotationIndex = 0;
    std::vector<int64_t> values;
};

/// The owner's time (ms) a delta entry implies: its first base's, plus its age in ticks.
uint64_t ImpliedStamp(const PoseRecord& b1, uint64_t age1, int tickRate) {
    return b1.stamp + (age1 * 1000 + static_cast<uint64_t>(tickRate / 2)) / static_cast<uint64_t>(std::max(1, tickRate));
}

Prediction Predict(const PoseRecord& b1, const PoseRecord* b2, uint64_t stamp) {
    Prediction p;
    p.stamp = stamp;
    const int64_t ahead = static_cast<int64_t>(p.stamp) - static_cast<int64_t>(b1.stamp);
    const int64_t span = b2 ? static_cast<int64_t>(b1.stamp) - static_cast<int64_t>(b2->stamp) : 0;
    for (int k = 0; k < 3; ++k) p.position[k] = Extend(b1.pose.p[k], b2 ? &b2->pose.p[k] : nullptr, ahead, span);
    p.rotationIndex = b1.pose.rot >> 30;
    const bool sameIndex = b2 && (b2->pose.rot >> 30) == p.rotationIndex;
    for (int k = 0; k < 3; ++k) {
        const int64_t r2 = sameIndex ? RotationField(b2->pose.rot, k) : 0;
        p.rotation[k] = std::clamp<int64_t>(Extend(RotationField(b1.pose.rot, k), sameIndex ? &r2 : nullptr, ahead, span), 0, 1023);
    }
    // Per-tick values are predicted to stay: most of them (leans, suspension, wheel rate) wander about a little from
    // tick to tick, and a line through two of them misses by more than staying does.
    p.values = b1.values;
    return p;
}
}  // namespace

void PoseReplication::Forget(uint64_t objectId) {
    for (auto& [conn, link] : links_) {
        link.acked.erase(objectId);
        link.relayed.erase(objectId);
    }
}

void PoseReplication::UpdateRemotes(double dt) {
    for (auto& [id, obj] : spawning_.objects())
        if (obj->pose_ && obj->owner_ != ctx_.localId) obj->pose_->UpdateRemote(dt);
}

void PoseReplication::Acknowledge(Link& link, uint64_t ack) {
    if (ack <= link.ackedSequence) return;  // acknowledgements may come out of order; older ones add nothing
    link.ackedSequence = ack;
    const auto& sent = link.sent[ack % link.sent.size()];
    if (sent.first != ack) return;
    for (const auto& [obj, record] : sent.second) {
        auto& a = link.acked[obj];
        if (a[0].sequence == ack) {
            if (record.stamp > a[0].record.stamp) a[0].record = record;  // the newest of the message is its base
        } else if (a[0].sequence < ack) {
            a[1] = a[0];
            a[0] = {ack, record};
        }
    }
}

void PoseReplication::Apply(NetPeer& from, const DecodedMessage& m) {
    Link& h = links_[from.connection];
    // The acknowledgement names one of our recent sequences by its low 8 bits.
    if (m.hasAck && h.sequence > 0) {
        const uint64_t ack = h.sequence - ((h.sequence - m.ack) & 0xFF);
        if (ack > 0) Acknowledge(h, ack);
    }
    // Only a message whose every pose was kept is acknowledged: the sender codes what follows against what it
    // counts as acknowledged, so one entry it believes we hold but we dropped (its object's spawn is still being
    // resent, or its base is gone) would leave every later pose of that object undecodable, the copy frozen.
    bool keptAll = m.skippedPoses == 0 && !m.posesUnreadable;
    // A message that arrives late is still read: its poses may lie ahead of what the copies show.
    for (const PoseEntry& e : m.poses) {
        NetworkedObject* obj = spawning_.Find(e.objectId);
        if (!obj) {
            keptAll = false;
            continue;
        }
        if (!obj->pose_ || obj->owner_ == ctx_.localId) continue;
        NetworkedTransform& nt = *obj->pose_;
        const size_t n = nt.tickValueCount();
        PoseRecord rec;
        rec.values.assign(n, 0);
        bool ok = true;
        if (e.base1 == 0) {
            if (!(e.fields & Protocol::PoseStamp)) {
                keptAll = false;
                continue;
            }
            rec.stamp = static_cast<uint64_t>(e.stamp);
            for (int k = 0; k < 3; ++k) rec.pose.p[k] = e.position[k];
            rec.pose.rot = e.rotation;
            for (size_t i = 0; i < n && i < e.values.size(); ++i) rec.values[i] = e.values[i];
        } else {
            const PoseRecord* b1 = nt.Recall(m.sequence - e.base1);
            const PoseRecord* b2 = e.base2 ? nt.Recall(m.sequence - e.base2) : nullptr;
            if (!b1 || (e.base2 && !b2) || b1->values.size() != n || (b2 && b2->values.size() != n)) {
                keptAll = false;
                continue;
            }
            const bool stampGiven = (e.fields & Protocol::PoseStamp) != 0;
            const int64_t stamp = static_cast<int64_t>(ImpliedStamp(*b1, e.base1, ctx_.tickRate)) + (stampGiven ? e.stamp : 0);
            if (stamp <= 0) {
                keptAll = false;
                continue;
            }
            const Prediction p = Predict(*b1, b2, static_cast<uint64_t>(stamp));
            rec.stamp = static_cast<uint64_t>(stamp);
            for (int k = 0; k < 3; ++k) {
                rec.pose.p[k] = p.position[k] + e.position[k];
                ok = ok && rec.pose.p[k] <= Protocol::MaxQuantised && rec.pose.p[k] >= -Protocol::MaxQuantised;
            }
            if (e.fields & Protocol::PoseRotationWhole) {
                rec.pose.rot = e.rotation;
            } else {
                uint32_t packed = p.rotationIndex << 30;
                for (int k = 0; k < 3; ++k) {
                    const int64_t f = p.rotation[k] + e.rotationFields[k];
                    ok = ok && f >= 0 && f <= 1023;
                    packed |= static_cast<uint32_t>(std::clamp<int64_t>(f, 0, 1023)) << (20 - 10 * k);
                }
                rec.pose.rot = packed;
            }
            for (size_t i = 0; i < n; ++i) {
                rec.values[i] = p.values[i] + e.values[i];
                ok = ok && rec.values[i] <= Protocol::MaxTickValue && rec.values[i] >= -Protocol::MaxTickValue;
            }
        }
        if (!ok) {
            keptAll = false;
            continue;
        }
        nt.Remember(m.sequence, rec);
        nt.AddSnapshot(rec, ctx_.tickRate);
    }
    if (!keptAll) return;
    h.receivedSequence = std::max(h.receivedSequence, m.sequence);
    h.ackPending = true;
}

void PoseReplication::WriteEntry(WireWriter& w, uint64_t seq, uint64_t id, const PoseRecord& rec, Link& link, int tickRate) {
    const Based* a1 = nullptr;
    const Based* a2 = nullptr;
    if (auto it = link.acked.find(id); it != link.acked.end()) {
        const auto& a = it->second;
        if (a[0].sequence && seq - a[0].sequence <= Protocol::MaxPoseBaseAge && a[0].record.values.size() == rec.values.size()) {
            a1 = &a[0];
            if (a[1].sequence && seq - a[1].sequence <= Protocol::MaxPoseBaseAge && a[1].record.values.size() == rec.values.size())
                a2 = &a[1];
        }
    }
    w.PutVarint(id);
    std::vector<uint8_t> body;
    WireWriter b(body);
    uint64_t fields = 0;
    if (!a1) {
        w.PutU8(0);
        fields |= Protocol::PoseRotationWhole | Protocol::PoseStamp;
        b.PutVarint(rec.stamp);
        for (int k = 0; k < 3; ++k)
            if (rec.pose.p[k] != 0) {
                fields |= uint64_t(1) << (Protocol::PosePositionBit + k);
                b.PutSigned(rec.pose.p[k]);
            }
        b.PutU32(rec.pose.rot);
        for (size_t i = 0; i < rec.values.size(); ++i)
            if (rec.values[i] != 0) {
                fields |= uint64_t(1) << (Protocol::PoseValueBit + i);
                b.PutSigned(rec.values[i]);
            }
        w.PutVarint(fields);
        w.PutBytes(body);
        return;
    }
    const uint64_t age1 = seq - a1->sequence;
    const uint64_t age2 = a2 ? seq - a2->sequence : 0;
    w.PutU8(static_cast<uint8_t>(age1 | (a2 ? (age2 - age1) << 4 : 0)));
    // Every field as its difference to the prediction, bit coded: one that matches costs a bit.
    const Prediction p = Predict(a1->record, a2 ? &a2->record : nullptr, rec.stamp);
    BitWriter bits(body);
    bits.Difference(static_cast<int64_t>(rec.stamp) - static_cast<int64_t>(ImpliedStamp(a1->record, age1, tickRate)),
                    Protocol::PoseStampCode);
    for (int k = 0; k < 3; ++k) bits.Difference(rec.pose.p[k] - p.position[k], Protocol::PosePositionCode);
    const bool whole = (rec.pose.rot >> 30) != p.rotationIndex;
    bits.Bit(whole);
    if (whole)
        bits.Bits(rec.pose.rot, 32);
    else
        for (int k = 0; k < 3; ++k) bits.Difference(RotationField(rec.pose.rot, k) - p.rotation[k], Protocol::PoseRotationCode);
    for (size_t i = 0; i < rec.values.size(); ++i) bits.Difference(rec.values[i] - p.values[i], Protocol::PoseValueCode);
    w.PutBytes(body);
}

std::unordered_map<uint64_t, PoseRecord> PoseReplication::OwnPoses() const {
    // The poses this peer owns, each stamped with the time (on this peer's clock, ms) it stands for.
    std::unordered_map<uint64_t, PoseRecord> own;
    for (auto& [id, obj] : spawning_.objects())
        if (obj->pose_ && obj->owner_ == ctx_.localId) own[id] = obj->pose_->CurrentRecord();
    return own;
}

void PoseReplication::Send() {
    const uint64_t seq = ctx_.tick;
    const auto own = OwnPoses();
    for (auto& [conn, peer] : connections_.peers()) {
        if (!peer.accepted || peer.closing) continue;
        Link& link = links_[conn];
        if (link.sequence >= seq) continue;  // this tick's message went early, with poses relayed as they came
        SendTo(conn, peer, link, seq, own);
    }
}

void PoseReplication::SendRelayedNow() {
    // A client's pose goes on to the others in the frame it arrives, not at the host's next tick: as the message of
    // the coming tick, which then sends nothing more to that client. The host's own poses go with it, taken now.
    if (!ctx_.host()) return;
    const uint64_t seq = ctx_.tick + 1;
    std::unordered_map<uint64_t, PoseRecord> own;
    bool taken = false;
    for (auto& [conn, peer] : connections_.peers()) {
        if (!peer.accepted || peer.closing) continue;
        Link& link = links_[conn];
        if (link.sequence >= seq || !RelayPending(conn, peer, link)) continue;
        if (!taken) {
            own = OwnPoses();
            taken = true;
        }
        SendTo(conn, peer, link, seq, own);
    }
}

bool PoseReplication::RelayPending(ConnectionId conn, const NetPeer& peer, Link& link) const {
    for (auto& [id, obj] : spawning_.objects()) {
        if (!obj->pose_ || obj->owner_ == ctx_.localId || obj->owner_ == peer.clientId || !spawning_.Knows(conn, id)) continue;
        const auto& recent = obj->pose_->recent();
        if (recent.empty()) continue;
        auto acked = link.acked.find(id);
        const uint64_t ackedStamp = acked != link.acked.end() && acked->second[0].sequence ? acked->second[0].record.stamp : 0;
        const auto done = link.relayed.find(id);
        const uint64_t stamp = recent.back().stamp;
        if (stamp > ackedStamp && (done == link.relayed.end() || std::find(done->second.stamps.begin(), done->second.stamps.end(),
                                                                           stamp) == done->second.stamps.end()))
            return true;
    }
    return false;
}

void PoseReplication::SendTo(ConnectionId conn, NetPeer& peer, Link& link, uint64_t seq,
                             const std::unordered_map<uint64_t, PoseRecord>& own) {
    std::vector<uint8_t> entries;
    std::vector<std::pair<uint64_t, PoseRecord>> sentPoses;
    {
        WireWriter w(entries);
        uint64_t count = 0;
        auto put = [&](uint64_t id, const PoseRecord& rec) {
            WriteEntry(w, seq, id, rec, link, ctx_.tickRate);
            sentPoses.push_back({id, rec});
            ++count;
        };
        for (auto& [id, obj] : spawning_.objects()) {
            if (!obj->pose_) continue;
            if (ctx_.host() && (obj->owner_ == peer.clientId || !spawning_.Knows(conn, id))) continue;
            auto acked = link.acked.find(id);
            const Based* a0 = acked != link.acked.end() && acked->second[0].sequence ? &acked->second[0] : nullptr;
            if (obj->owner_ == ctx_.localId) {
                const auto mine = own.find(id);
                if (mine == own.end()) continue;
                const PoseRecord& rec = mine->second;
                // Standing still: once the receiver holds the pose twice (so its copy sees no motion to carry on
                // with), nothing more goes until it moves.
                const Based* a1 = a0 ? &acked->second[1] : nullptr;
                if (a0 && a1->sequence && seq - a1->sequence <= Protocol::MaxPoseBaseAge && a0->record.SameState(rec) &&
                    a1->record.SameState(rec))
                    continue;
                put(id, rec);
                continue;
            }
            if (ctx_.client()) continue;
            // Relaying a client's poses: each one once, with the owner's tick; never an old one as if it were new.
            const auto& recent = obj->pose_->recent();
            if (recent.empty()) continue;
            Relayed& done = link.relayed[id];
            const uint64_t ackedStamp = a0 ? a0->record.stamp : 0;
            size_t sentNow = 0;
            // Newest first, so a burst sends the freshest; a pose that reached the host out of order goes too.
            for (size_t i = recent.size(); i-- > 0 && sentNow < kRelayPerTick;) {
                const PoseRecord& rec = recent[i];
                if (rec.stamp <= ackedStamp || std::find(done.stamps.begin(), done.stamps.end(), rec.stamp) != done.stamps.end())
                    continue;
                put(id, rec);
                done.stamps.push_back(rec.stamp);
                if (done.stamps.size() > 16) done.stamps.pop_front();
                done.tick = seq;
                ++sentNow;
            }
            if (sentNow == 0 && recent.back().stamp > ackedStamp && seq - done.tick >= kResendTicks) {
                put(id, recent.back());  // lost on the way, and the owner has gone quiet (standing still)
                done.tick = seq;
            }
        }
        if (count == 0 && !link.ackPending) return;
        std::vector<uint8_t> msg = NetContext::Begin(MessageKind::Poses);
        WireWriter m(msg);
        m.PutVarint(seq);
        m.PutVarint(count << 1 | (link.receivedSequence ? 1 : 0));
        if (link.receivedSequence) m.PutU8(static_cast<uint8_t>(link.receivedSequence & 0xFF));
        m.PutBytes(entries);
        connections_.Send(peer, Channel::Unreliable, msg);
    }
    link.ackPending = false;
    link.sequence = seq;
    link.sent[seq % link.sent.size()] = {seq, std::move(sentPoses)};
}

}  // namespace engine
