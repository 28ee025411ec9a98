#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/core/FieldList.h"
#include "engine/net/NetworkedComponent.h"
#include "engine/net/PoseCodec.h"

namespace engine {

class ReplicatedVariable;
class Rigidbody;

/// A replicated variable that travels with the pose: on the same timeline as the body, shown at the same delay.
struct TickValue {
    std::string variable;  ///< "ComponentType.variableName" of a bool, integer or float variable of this object
    float step = 0;        ///< floats: quantisation step (0 = 1/256); bools and integers travel whole

    static void Fields(FieldList<TickValue>& f) {
        f("variable", &TickValue::variable);
        f("step", &TickValue::step);
    }
};

/// What a remote copy's timeline did, for tests and measurements.
struct PoseTimelineStats {
    uint64_t received = 0;    ///< distinct poses that arrived
    uint64_t used = 0;        ///< of those, arrived while still ahead of the shown time
    uint64_t late = 0;        ///< arrived after the shown time had passed them (dropped)
    uint64_t duplicates = 0;  ///< arrived twice (dropped)
    uint64_t extrapolatedFrames = 0;  ///< frames drawn past the newest pose
    uint64_t snaps = 0;       ///< frames that jumped instead of easing (teleports, errors beyond the snap distance)
};

// Replicates the world pose of its networked object's root from the owner to every other peer: quantised
// (PoseCodec), sent unreliably on the network tick with the owner's tick as its time (kept when the host relays
// it), and shown on the remote copies a little in the past from a jitter buffer: interpolated between poses,
// extrapolated from the last motion for a bounded time when poses are late, eased back onto the true path when
// they arrive, and snapped only across a jump (a teleport) or an error beyond a distance that grows with speed.
// The bodies of a remote copy (frame and wheels) are kinematic: only the replicated pose moves them.
// Variables listed in tickValues travel with the pose instead of on the reliable channel. Put it on the object
// that carries the NetworkedObject.
class NetworkedTransform : public NetworkedComponent {
public:
    float interpolationDelay = 0.1f;     ///< seconds behind the earliest arrival at least (the jitter buffer's floor)
    float maxInterpolationDelay = 0.5f;  ///< and at most, however jittery the link
    float jitterWindow = 10.0f;          ///< seconds of arrivals the delay is sized from
    float starvedShare = 0.01f;          ///< share of the time a copy may run on past its newest pose (the delay's aim)
    float starvedShareRaise = 0.08f;     ///< a longer delay is taken once the copy runs dry this often
    float lagRaiseStep = 0.04f;          ///< seconds: a longer delay is taken only when it is this much longer
    float lagLowerStep = 0.1f;           ///< seconds: a delay this much shorter is taken (smaller changes are ignored)
    float maxExtrapolation = 0.25f;      ///< seconds a copy runs on past its newest pose before it holds
    float easeTime = 0.08f;              ///< seconds (time constant) to ease a copy back onto the true path
    float snapDistance = 5.0f;           ///< metres; a jump longer than this between two poses is shown at once
    float snapSeconds = 0.5f;            ///< an error longer than this many seconds of travel (and snapDistance) snaps
    bool interpolate = true;             ///< false shows each pose as it arrives
    bool kinematicCopies = true;         ///< remote copies' bodies are kinematic while spawned
    std::vector<TickValue> tickValues;   ///< variables that travel with the pose

    static void Fields(FieldList<NetworkedTransform>& f) {
        f("interpolationDelay", &NetworkedTransform::interpolationDelay);
        f("maxInterpolationDelay", &NetworkedTransform::maxInterpolationDelay);
        f("jitterWindow", &NetworkedTransform::jitterWindow);
        f("starvedShare", &NetworkedTransform::starvedShare);
        f("starvedShareRaise", &NetworkedTransform::starvedShareRaise);
        f("lagRaiseStep", &NetworkedTransform::lagRaiseStep);
        f("lagLowerStep", &NetworkedTransform::lagLowerStep);
        f("maxExtrapolation", &NetworkedTransform::maxExtrapolation);
        f("easeTime", &NetworkedTransform::easeTime);
        f("snapDistance", &NetworkedTransform::snapDistance);
        f("snapSeconds", &NetworkedTransform::snapSeconds);
        f("interpolate", &NetworkedTransform::interpolate);
        f("kinematicCopies", &NetworkedTransform::kinematicCopies);
        f("tickValues", &NetworkedTransform::tickValues);
    }

    void OnNetworkSpawn() override;
    void OnNetworkDespawn() override;

    /// The remote copy's shown time on the owner's clock (seconds), and the seconds it is drawn behind the
    /// earliest arrival of a pose (the jitter buffer's delay).
    double shownTime() const { return shown_; }
    double bufferDelay() const { return delay_; }
    const PoseTimelineStats& stats() const { return stats_; }

    // Used by the networking layer.
    /// Finds the variables of tickValues among the object's components (at spawn); a description of them
    /// for the layout hash.
    std::string ResolveTickValues(const std::vector<NetworkedComponent*>& components);
    size_t tickValueCount() const { return tick_.size(); }
    /// The local pose and per-tick values, quantised, stamped with the time the drawn pose stands for on the owner's
    /// clock, in ms (owner side).
    PoseRecord CurrentRecord();
    /// A pose from the owner (or relayed by the host), timed by the owner's clock.
    void AddSnapshot(const PoseRecord& record, int tickRate);
    /// Moves a remote copy along its timeline by dt seconds.
    void UpdateRemote(double dt);
    /// Received poses newest last (what the host relays to the other clients).
    const std::deque<PoseRecord>& recent() const { return recent_; }
    /// Received poses by the sequence of the message that brought them, to resolve deltas (0 = none).
    void Remember(uint64_t sequence, const PoseRecord& record);
    const PoseRecord* Recall(uint64_t sequence) const;
    /// Forgets the timeline (on spawn, and on ownership changes).
    void ResetRemote();

private:
    struct Tick {
        ReplicatedVariable* variable = nullptr;
        int kind = 0;
        double step = 1;
        int64_t last = 0;  // owner: the last quantised value (kept while the variable is not finite)
    };
    struct Snapshot {
        double time;
        Vector3 position;
        Quaternion rotation;
        std::vector<int64_t> values;
        bool snap;  // a teleport: shown at once instead of interpolated from the previous one
    };
    struct Sample {
        Vector3 position;
        Quaternion rotation;
        const Snapshot* a = nullptr;
        const Snapshot* b = nullptr;
        float t = 0;
        bool extrapolated = false;
    };
    Sample SampleAt(double time) const;
    void Insert(Snapshot s);
    void ShowValues(const Sample& s);
    void MeasureArrival(double time);

    std::vector<Tick> tick_;
    std::vector<std::pair<Rigidbody*, bool>> madeKinematic_;  // bodies this made kinematic, and what they were

    // Remote copy.
    std::deque<Snapshot> buffer_;  // by time
    std::deque<PoseRecord> recent_;
    std::array<std::pair<uint64_t, PoseRecord>, 64> history_{};
    std::deque<std::pair<double, double>> lateness_;  // (arrival on the local clock, arrival − owner time)
    std::deque<std::pair<double, double>> needs_;     // (arrival, the lag that would have kept a pose ahead until then)
    std::vector<double> spread_;                      // scratch for the percentile
    double newest_ = 0;                               // newest pose time received (owner's clock)
    bool haveNewest_ = false;
    double lag_ = 0;                                  // local clock − shown time wanted
    double shorterSince_ = -1;                        // since when a shorter lag would do (local clock; −1: not)
    double clock_ = 0;  // local seconds
    double shown_ = 0;
    double delay_ = 0.1;
    bool playing_ = false;
    bool haveLast_ = false;
    double lastShown_ = 0;
    Vector3 lastRawPosition_, errPosition_;
    Quaternion lastRawRotation_, errRotation_ = Quaternion::Identity();
    PoseTimelineStats stats_;
    int tickRate_ = 30;
};

}  // namespace engine
