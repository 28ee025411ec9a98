/*
 * Turns irregularly arriving poses into smooth motion on remote copies. AddSnapshot decodes a pose
 * into a time-ordered buffer and starts a playback clock; UpdateRemote advances that clock, picks
 * the two snapshots around it and writes the blended pose to the transform. Remember and Recall
 * keep a separate ring of quantised poses, which playback doesn't read.
 */
#include "engine/net/NetworkedTransform.h"

#include <algorithm>

#include "engine/core/ComponentRegistry.h"

namespace engine {

QuantPose NetworkedTransform::CurrentPose() const {
    return PoseCodec::Quantise(transform().position(), transform().rotation());
}

void NetworkedTransform::ResetRemote() {
    buffer_.clear();
    playing_ = false;
    hasLatest_ = false;
    history_.fill({});
}

void NetworkedTransform::Remember(uint64_t sequence, const QuantPose& pose) {
    // The ring has 64 slots: sequence 70 lands in slot 6 and replaces sequence 6. The sequence is
    // stored beside the pose so that Recall can tell an overwritten or empty slot from a match.
    history_[sequence % history_.size()] = {sequence, pose};
}

const QuantPose* NetworkedTransform::Recall(uint64_t sequence) const {
    const auto& e = history_[sequence % history_.size()];
    return sequence != 0 && e.first == sequence ? &e.second : nullptr;
}

void NetworkedTransform::AddSnapshot(double time, const QuantPose& pose) {
    if (!buffer_.empty() && time <= buffer_.back().time) return;  // older than what we have
    hasLatest_ = true;
    latest_ = pose;
    Snapshot s{time, PoseCodec::Position(pose), PoseCodec::UnpackRotation(pose.rot), false};
    if (!buffer_.empty()) s.snap = Vector3::Distance(s.position, buffer_.back().position) > snapDistance;
    buffer_.push_back(s);
    while (buffer_.size() > 32) buffer_.pop_front();
    if (!playing_ || !interpolate) {
        playing_ = true;
        playTime_ = time - (interpolate ? interpolationDelay : 0);
    }
}

void NetworkedTransform::UpdateRemote(double dt) {
    if (!playing_ || buffer_.empty()) return;
    const double newest = buffer_.back().time;
    const double target = newest - (interpolate ? interpolationDelay : 0);
    // Follow the sender's clock: catch up after a stall, and nudge the pace by a few percent so the
    // buffer neither runs dry nor grows.
    if (!interpolate || std::abs(playTime_ + dt - target) > 0.5) {
        playTime_ = target;
    } else {
        const double drift = target - (playTime_ + dt);
        playTime_ += dt * (drift > 0.02 ? 1.05 : drift < -0.02 ? 0.95 : 1.0);
    }
    while (buffer_.size() > 2 && buffer_[1].time <= playTime_) buffer_.pop_front();

    Vector3 position = buffer_.front().position;
    Quaternion rotation = buffer_.front().rotation;
    if (buffer_.size() >= 2 && playTime_ > buffer_[0].time) {
        const Snapshot& a = buffer_[0];
        const Snapshot& b = buffer_[1];
        // AddSnapshot keeps times strictly increasing, so the divisor is above zero. With a at
        // 1.00 s, b at 1.04 s and the clock at 1.01 s, t is 0.25.
        const float t = static_cast<float>(std::clamp((playTime_ - a.time) / (b.time - a.time), 0.0, 1.0));
        // Across a teleport the copy stays at a until the clock reaches b and then jumps, so no
        // position in between is shown.
        if (b.snap) {
            if (t >= 1.0f) { position = b.position; rotation = b.rotation; }
        } else {
            position = Vector3::Lerp(a.position, b.position, t);
            rotation = Quaternion::Slerp(a.rotation, b.rotation, t);
        }
    } else if (playTime_ >= buffer_.back().time) {
        position = buffer_.back().position;
        rotation = buffer_.back().rotation;
    }
    transform().SetPositionAndRotation(position, rotation);
}

}  // namespace engine

ENGINE_COMPONENT(engine::NetworkedTransform);
