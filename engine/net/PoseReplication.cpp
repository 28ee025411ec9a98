#include "engine/net/PoseReplication.h"

#include <algorithm>

#include "engine/net/Connections.h"
#include "engine/net/NetworkedObject.h"
#include "engine/net/NetworkedTransform.h"
#include "engine/net/Spawning.h"
#include "engine/net/WireWriter.h"

namespace engine {

namespace {
constexpr uint64_t kMaxDeltaAge = 8;  // ticks; older acknowledged poses are not used as a base
}

void PoseReplication::Forget(uint64_t objectId) {
    for (auto& [conn, link] : links_) link.acked.erase(objectId);
}

void PoseReplication::UpdateRemotes(double dt) {
    for (auto& [id, obj] : spawning_.objects())
        if (obj->pose_ && obj->owner_ != ctx_.localId) obj->pose_->UpdateRemote(dt);
}

void PoseReplication::Apply(NetPeer& from, const DecodedMessage& m) {
    // Acknowledgement: poses the peer has, usable as bases for deltas.
    Link& h = links_[from.connection];
    if (m.ack > h.ackedSequence) {
        h.ackedSequence = m.ack;
        const auto& sent = h.sent[m.ack % h.sent.size()];
        if (sent.first == m.ack)
            for (const auto& [obj, pose] : sent.second) {
                auto& a = h.acked[obj];
                if (a.first < m.ack) a = {m.ack, pose};
            }
    }
    if (m.sequence <= h.receivedSequence) return;  // stale
    h.receivedSequence = m.sequence;
    h.ackPending = true;
    const double time = static_cast<double>(m.sequence) / std::max(1, ctx_.tickRate);
    for (const PoseEntry& e : m.poses) {
        NetworkedObject* obj = spawning_.Find(e.objectId);
        if (!obj || !obj->pose_ || obj->owner_ == ctx_.localId) continue;
        QuantPose pose;
        pose.rot = e.rotation;
        if (e.flags & Protocol::PoseDelta) {
            const QuantPose* base = obj->pose_->Recall(m.sequence - e.baseAge);
            if (!base) continue;
            bool inRange = true;
            for (int i = 0; i < 3; ++i) {
                pose.p[i] = base->p[i] + e.position[i];
                inRange = inRange && pose.p[i] <= Protocol::MaxQuantised && pose.p[i] >= -Protocol::MaxQuantised;
            }
            if (!inRange) continue;
        } else {
            for (int i = 0; i < 3; ++i) pose.p[i] = e.position[i];
        }
        obj->pose_->Remember(m.sequence, pose);
        obj->pose_->AddSnapshot(time, pose);
    }
}

void PoseReplication::Send() {
    const uint64_t seq = ctx_.tick;
    std::vector<uint8_t> entries;
    std::vector<std::pair<uint64_t, QuantPose>> sentPoses;
    for (auto& [conn, peer] : connections_.peers()) {
        if (!peer.accepted || peer.closing) continue;
        Link& link = links_[conn];
        entries.clear();
        sentPoses.clear();
        WireWriter w(entries);
        uint64_t count = 0;
        for (auto& [id, obj] : spawning_.objects()) {
            if (!obj->pose_) continue;
            QuantPose pose;
            if (ctx_.client()) {
                if (obj->owner_ != ctx_.localId) continue;
                pose = obj->pose_->CurrentPose();
            } else {
                if (obj->owner_ == peer.clientId || !spawning_.Knows(conn, id)) continue;
                if (obj->owner_ == 0) pose = obj->pose_->CurrentPose();
                else if (obj->pose_->hasLatest()) pose = obj->pose_->latest();
                else continue;
            }
            auto acked = link.acked.find(id);
            const bool haveBase = acked != link.acked.end() && seq - acked->second.first <= kMaxDeltaAge;
            if (haveBase && acked->second.second == pose) continue;  // the peer has it already
            w.PutVarint(id);
            if (haveBase) {
                w.PutVarint(seq - acked->second.first);  // base age
                for (int i = 0; i < 3; ++i) w.PutSigned(pose.p[i] - acked->second.second.p[i]);
            } else {
                w.PutVarint(0);  // absolute
                for (int i = 0; i < 3; ++i) w.PutSigned(pose.p[i]);
            }
            w.PutU32(pose.rot);
            sentPoses.push_back({id, pose});
            ++count;
        }
        if (count == 0 && !link.ackPending) continue;
        std::vector<uint8_t> msg = NetContext::Begin(MessageKind::Poses);
        WireWriter m(msg);
        m.PutVarint(seq);
        m.PutVarint(link.receivedSequence);
        m.PutVarint(count);
        m.PutBytes(entries);
        connections_.Send(peer, Channel::Unreliable, msg);
        link.ackPending = false;
        link.sent[seq % link.sent.size()] = {seq, sentPoses};
    }
}

}  // namespace engine
