#pragma once
#include <array>
#include <cstdint>
#include <deque>

#include "engine/net/NetworkedComponent.h"
#include "engine/net/PoseCodec.h"

namespace engine {

// Replicates the world pose of its networked object's root from the owner to every other peer:
// quantised (PoseCodec), sent unreliably on the network tick, buffered and interpolated on the
// remote copies a little behind the newest pose, and snapped instead of interpolated across a jump
// (a teleport). Put it on the object that carries the NetworkedObject.
class NetworkedTransform : public NetworkedComponent {
public:
    float interpolationDelay = 0.1f;  ///< seconds remote copies show behind the newest pose (3 ticks at 30 Hz)
    float snapDistance = 5.0f;        ///< metres; a jump longer than this between two poses is shown at once
    bool interpolate = true;          ///< false shows each pose as it arrives

    static void Fields(FieldList<NetworkedTransform>& f) {
        f("interpolationDelay", &NetworkedTransform::interpolationDelay);
        f("snapDistance", &NetworkedTransform::snapDistance);
        f("interpolate", &NetworkedTransform::interpolate);
    }

    // Used by the networking layer.
    /// The local pose, quantised (owner side).
    QuantPose CurrentPose() const;
    /// A pose from the owner, stamped with the sender's tick time in seconds.
    void AddSnapshot(double time, const QuantPose& pose);
    /// Moves a remote copy along its buffer by dt seconds.
    void UpdateRemote(double dt);
    /// The newest pose received (what the host relays to the other clients).
    bool hasLatest() const { return hasLatest_; }
    const QuantPose& latest() const { return latest_; }
    /// Received poses by sequence, to resolve deltas (sequence 0 = none).
    void Remember(uint64_t sequence, const QuantPose& pose);
    const QuantPose* Recall(uint64_t sequence) const;
    /// Forgets the buffer (on spawn, and on ownership changes).
    void ResetRemote();

private:
    struct Snapshot {
        double time;
        Vector3 position;
        Quaternion rotation;
        bool snap;  // a teleport: shown at once instead of interpolated from the previous one
    };
    std::deque<Snapshot> buffer_;
    double playTime_ = 0;
    bool playing_ = false;
    bool hasLatest_ = false;
    QuantPose latest_;
    std::array<std::pair<uint64_t, QuantPose>, 64> history_{};
};

}  // namespace engine
