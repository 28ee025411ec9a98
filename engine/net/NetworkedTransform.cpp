#include "engine/net/NetworkedTransform.h"

#include <algorithm>
#include <cmath>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/World.h"
#include "engine/net/NetworkedObject.h"
#include "engine/net/ReplicatedVariable.h"
#include "engine/physics/Rigidbody.h"

namespace engine {

namespace {
constexpr double kLatenessWindow = 3.0;     // seconds of arrivals the quickest one (the link's latency) is taken from
constexpr double kFloorSlack = 0.01;        // seconds a held lag may fall below its floor before it is raised to it
constexpr double kMaxRate = 0.08;           // the shown clock runs at most this much faster or slower than real time,
constexpr double kMaxCatchUpRate = 0.25;    // or this much while it is further off than a tenth of a second
constexpr int64_t kMaxTickValue = int64_t(1) << 40;  // |quantised per-tick value| limit
constexpr size_t kMaxSnapshots = 64;
constexpr size_t kRecent = 8;
constexpr float kMaxExtrapolatedTurn = 45;  // degrees
}  // namespace

// ---------------------------------------------------------------- owner side

std::string NetworkedTransform::ResolveTickValues(const std::vector<NetworkedComponent*>& components) {
    for (Tick& t : tick_)
        if (t.variable) t.variable->tickValue = false;
    tick_.clear();
    std::string description;
    for (const TickValue& tv : tickValues) {
        const size_t dot = tv.variable.find('.');
        ReplicatedVariable* found = nullptr;
        if (dot != std::string::npos) {
            const std::string type = tv.variable.substr(0, dot), name = tv.variable.substr(dot + 1);
            for (NetworkedComponent* c : components) {
                if (!c || c->TypeName() != type) continue;
                for (ReplicatedVariable* v : c->variables())
                    if (v->name() == name && v->tickKind() != 0 && !v->tickValue) found = v;
                if (found) break;
            }
        }
        if (!found) {
            world().log().Error("NetworkedTransform: \"" + tv.variable +
                                "\" names no bool, integer or float variable of this object; it stays on the reliable channel");
            continue;
        }
        Tick t;
        t.variable = found;
        t.kind = found->tickKind();
        t.step = t.kind == 3 ? (tv.step > 0 ? double(tv.step) : 1.0 / 256) : 1.0;
        found->tickValue = true;
        tick_.push_back(t);
        description += tv.variable + ":" + std::to_string(t.step) + ";";
    }
    return description;
}

PoseRecord NetworkedTransform::CurrentRecord() {
    // The time the drawn pose stands for: a body drawn interpolated shows its last two steps one step late, one
    // drawn as simulated its last step, anything else the frame. On the simulation's clock, so that a frame cut
    // short (beyond the longest step of time) or a paused one does not part the stamps from the motion.
    const Time& time = world().time();
    double at = time.timeD;
    if (const Rigidbody* body = GetComponent<Rigidbody>(); body && !body->isKinematic()) {
        if (body->interpolation() == RigidbodyInterpolation::Interpolate) at = time.timeD - time.fixedDeltaTime;
        else if (body->interpolation() == RigidbodyInterpolation::None) at = time.fixedTimeD;
    }
    PoseRecord r;
    r.stamp = std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(std::max(0.0, at) * 1000)));
    r.pose = PoseCodec::Quantise(transform().position(), transform().rotation());
    r.values.reserve(tick_.size());
    for (Tick& t : tick_) {
        const double v = t.variable->TickRead();
        if (std::isfinite(v)) {
            const double q = std::nearbyint(v / t.step);
            t.last = static_cast<int64_t>(std::clamp(q, -double(kMaxTickValue), double(kMaxTickValue)));
        }
        r.values.push_back(t.last);  // a NaN stays on the owner's copy; the last finite value goes on
    }
    return r;
}

// ---------------------------------------------------------------- kinematic copies

void NetworkedTransform::OnNetworkSpawn() {
    if (IsOwner() || !kinematicCopies) return;
    NetworkedObject* self = networkObject();
    for (Rigidbody* b : sceneObject().GetComponentsInChildren<Rigidbody>(true)) {
        if (b->sceneObject().GetComponentInParent<NetworkedObject>(true) != self || b->isKinematic()) continue;
        b->SetVelocity(Vector3::zero());
        b->SetAngularVelocity(Vector3::zero());
        b->SetIsKinematic(true);
        madeKinematic_.push_back({b, false});
    }
}

void NetworkedTransform::OnNetworkDespawn() {
    for (auto& [b, was] : madeKinematic_) b->SetIsKinematic(was);
    madeKinematic_.clear();
}

// ---------------------------------------------------------------- remote copy

void NetworkedTransform::ResetRemote() {
    buffer_.clear();
    recent_.clear();
    lateness_.clear();
    history_.fill({});
    playing_ = haveLast_ = false;
    errPosition_ = Vector3::zero();
    errRotation_ = Quaternion::Identity();
    needs_.clear();
    haveNewest_ = false;
    shorterSince_ = -1;
    delay_ = interpolationDelay;
    lag_ = 0;
}

void NetworkedTransform::Remember(uint64_t sequence, const PoseRecord& record) {
    auto& e = history_[sequence % history_.size()];
    // Several poses of one object in one message: the newest is the one the sender counts as acknowledged.
    if (e.first == sequence && e.second.stamp >= record.stamp) return;
    e = {sequence, record};
}

const PoseRecord* NetworkedTransform::Recall(uint64_t sequence) const {
    const auto& e = history_[sequence % history_.size()];
    return sequence != 0 && e.first == sequence ? &e.second : nullptr;
}

void NetworkedTransform::MeasureArrival(double time) {
    lateness_.push_back({clock_, clock_ - time});
    // What the copy needed: shown this far behind, it had a pose ahead of it right up to this arrival. A pose that
    // overtook nothing newer is the one that counts; one that comes after a newer one was spare (the copy went on
    // between its neighbours). A long quiet spell (the owner stood still, or the link was down) says nothing about
    // the link's jitter.
    if (!haveNewest_ || time > newest_) {
        if (haveNewest_ && time - newest_ <= double(maxExtrapolation)) needs_.push_back({clock_, clock_ - newest_});
        newest_ = time;
        haveNewest_ = true;
    }
    while (!lateness_.empty() && lateness_.front().first < clock_ - kLatenessWindow) lateness_.pop_front();
    while (!needs_.empty() && needs_.front().first < clock_ - double(jitterWindow)) needs_.pop_front();
    double lo = lateness_.front().second;
    for (const auto& [at, late] : lateness_) lo = std::min(lo, late);
    const double floor = double(interpolationDelay), ceiling = std::max(floor, double(maxInterpolationDelay));
    // How much of the time a lag would have left the copy with no pose ahead (running on from the last motion), and
    // the shortest lag that keeps that share at starvedShare. The share of time, unlike a percentile of arrivals,
    // moves little with one more burst of losses.
    if (!needs_.empty()) {
        const double span = std::max(1.0, clock_ - needs_.front().first);
        spread_.clear();
        for (const auto& [at, n] : needs_) spread_.push_back(n);
        std::sort(spread_.begin(), spread_.end(), std::greater<>());
        auto starved = [&](double lag) {
            double sum = 0;
            for (double n : spread_) {
                if (n <= lag) break;
                sum += n - lag;
            }
            return sum / span;
        };
        // Over the first seconds of a link the aim is stricter: a delay taken from a few arrivals is likelier short.
        const double young = std::clamp(span / std::max(1.0, double(jitterWindow)), 0.0, 1.0);
        const double budget = std::max(0.0, double(starvedShare)) * span * young;
        double wanted = 0, sum = 0;
        for (size_t k = 1; k <= spread_.size(); ++k) {
            sum += spread_[k - 1];
            const double below = k < spread_.size() ? spread_[k] : -1e9;
            if (sum - double(k) * below > budget) {
                wanted = (sum - budget) / double(k);
                break;
            }
        }
        // The lag a copy is shown at changes only when the link does: over the first seconds of a link it follows
        // what the arrivals so far ask for; then a clearly longer one is taken once the copy runs dry clearly more
        // often than wanted (a little short is bridged well enough), and a shorter one once it is clearly possible.
        // A lag that wanders reads as the copy speeding up and slowing down.
        wanted = std::clamp(wanted, lo + floor, lo + ceiling);
        const bool dry = starved(lag_) > double(starvedShareRaise) && wanted > lag_ + double(lagRaiseStep);
        // Shorter only after a whole window of arrivals has asked for less all along: a burst of losses that has
        // just left the window is likely to come again.
        if (wanted >= lag_ - double(lagLowerStep)) shorterSince_ = -1;
        else if (shorterSince_ < 0) shorterSince_ = clock_;
        const bool shorter = shorterSince_ >= 0 && clock_ - shorterSince_ >= double(jitterWindow);
        const bool outside = lag_ < lo + floor - kFloorSlack || lag_ > lo + ceiling;
        if (lateness_.size() == 1 || young < 0.5 || dry || shorter || outside) {
            lag_ = wanted;
            shorterSince_ = -1;
        }
    } else if (lateness_.size() == 1 || lag_ < lo + floor - kFloorSlack || lag_ > lo + ceiling) {
        lag_ = std::clamp(lag_, lo + floor, lo + ceiling);
    }
    delay_ = lag_ - lo;
}

void NetworkedTransform::Insert(Snapshot s) {
    auto at = std::upper_bound(buffer_.begin(), buffer_.end(), s.time, [](double t, const Snapshot& x) { return t < x.time; });
    // Coming back from rest: the owner sent nothing while it stood still, so the copy stands until a tick before
    // this pose instead of creeping there over the whole pause.
    const double tickSeconds = 1.0 / std::max(1, tickRate_);
    if (at == buffer_.end() && buffer_.size() >= 2) {
        const Snapshot& p = buffer_.back();
        const Snapshot& pp = buffer_[buffer_.size() - 2];
        if (s.time - p.time > 1.5 * tickSeconds && p.position == pp.position && p.rotation == pp.rotation) {
            Snapshot hold = p;
            hold.time = s.time - tickSeconds;
            hold.snap = false;
            buffer_.push_back(hold);
            at = buffer_.end();
        }
    }
    at = buffer_.insert(at, std::move(s));
    // A teleport is a jump the motion before it does not explain (a gap at speed is no teleport).
    auto mark = [this](std::deque<Snapshot>::iterator it) {
        it->snap = false;
        if (it == buffer_.begin()) return;
        const Snapshot& p = *std::prev(it);
        Vector3 expected = p.position;
        if (std::prev(it) != buffer_.begin()) {
            const Snapshot& pp = *std::prev(it, 2);
            const double span = p.time - pp.time;
            if (span > 0 && span <= 0.5)
                expected = p.position + (p.position - pp.position) * static_cast<float>((it->time - p.time) / span);
        }
        it->snap = Vector3::Distance(it->position, expected) > snapDistance;
    };
    mark(at);
    if (std::next(at) != buffer_.end()) mark(std::next(at));
    // Keep one pose at or before the shown time and the one before it (for the motion to extrapolate from).
    while (buffer_.size() > 3 && buffer_[2].time <= shown_) buffer_.pop_front();
    while (buffer_.size() > kMaxSnapshots) buffer_.pop_front();
}

void NetworkedTransform::AddSnapshot(const PoseRecord& record, int tickRate) {
    tickRate_ = std::max(1, tickRate);
    const double time = static_cast<double>(record.stamp) / 1000.0;  // the owner's clock
    for (const PoseRecord& r : recent_)
        if (r.stamp == record.stamp) {
            ++stats_.duplicates;
            return;
        }
    auto pos = std::upper_bound(recent_.begin(), recent_.end(), record.stamp,
                                [](uint64_t s, const PoseRecord& r) { return s < r.stamp; });
    recent_.insert(pos, record);
    while (recent_.size() > kRecent) recent_.pop_front();
    ++stats_.received;
    MeasureArrival(time);
    if (playing_ && interpolate && time <= shown_) {
        ++stats_.late;  // it would move the copy backwards
        return;
    }
    for (const Snapshot& s : buffer_)
        if (s.time == time) {
            ++stats_.duplicates;
            return;
        }
    ++stats_.used;
    Snapshot s{time, PoseCodec::Position(record.pose), PoseCodec::UnpackRotation(record.pose.rot), record.values, false};
    if (s.values.size() != tick_.size()) s.values.resize(tick_.size(), 0);
    Insert(std::move(s));
    if (!playing_) {
        playing_ = true;
        delay_ = interpolationDelay;
        shown_ = interpolate ? time - delay_ : time;
        haveLast_ = false;
    }
}

NetworkedTransform::Sample NetworkedTransform::SampleAt(double time) const {
    Sample out;
    if (buffer_.empty()) return out;
    auto b = std::upper_bound(buffer_.begin(), buffer_.end(), time, [](double t, const Snapshot& x) { return t < x.time; });
    if (b == buffer_.begin()) {
        out.a = &*b;
        out.position = b->position;
        out.rotation = b->rotation;
        return out;
    }
    if (b != buffer_.end()) {
        const Snapshot& a = *std::prev(b);
        out.a = &a;
        out.b = &*b;
        if (b->snap) {  // a teleport: stay until it is due, then jump
            out.position = a.position;
            out.rotation = a.rotation;
            out.b = nullptr;
            return out;
        }
        out.t = static_cast<float>(std::clamp((time - a.time) / (b->time - a.time), 0.0, 1.0));
        out.position = Vector3::Lerp(a.position, b->position, out.t);
        out.rotation = Quaternion::Slerp(a.rotation, b->rotation, out.t);
        return out;
    }
    // Past the newest pose: go on with the last motion for a bounded time, then hold.
    const Snapshot& n = buffer_.back();
    out.a = &n;
    out.position = n.position;
    out.rotation = n.rotation;
    const double ahead = std::min(time - n.time, double(maxExtrapolation));
    if (buffer_.size() < 2 || ahead <= 0 || n.snap) return out;
    const Snapshot& p = buffer_[buffer_.size() - 2];
    const double span = n.time - p.time;
    if (span <= 0 || span > 0.5) return out;
    out.extrapolated = true;
    const float k = static_cast<float>(ahead / span);
    out.position = n.position + (n.position - p.position) * k;
    float angle = 0;
    Vector3 axis;
    (n.rotation * Quaternion::Inverse(p.rotation)).ToAngleAxis(angle, axis);
    if (angle > 180) angle -= 360;
    // A turn is carried on only as far as a body plausibly turns in that time (not a rotation set at once).
    if (std::isfinite(angle) && axis.Magnitude() > 0.5f)
        out.rotation = Quaternion::AngleAxis(std::clamp(angle * k, -kMaxExtrapolatedTurn, kMaxExtrapolatedTurn), axis) * n.rotation;
    return out;
}

void NetworkedTransform::ShowValues(const Sample& s) {
    if (!s.a) return;
    for (size_t i = 0; i < tick_.size(); ++i) {
        const Tick& t = tick_[i];
        double q = static_cast<double>(s.a->values[i]);
        if (t.kind == 3 && s.b) q += (static_cast<double>(s.b->values[i]) - q) * s.t;
        t.variable->TickShow(q * t.step);
    }
}

void NetworkedTransform::UpdateRemote(double dt) {
    clock_ += dt;
    if (!playing_ || buffer_.empty()) return;
    if (!interpolate) {
        shown_ = buffer_.back().time;
    } else {
        const double target = clock_ - lag_;
        const double error = target - (shown_ + dt);
        if (std::abs(error) > 0.5)
            shown_ = target;  // far off (a long outage, a new link): the easing below keeps the copy continuous
        else
            shown_ += dt * (1 + std::clamp(error * 2, -std::clamp(std::abs(error), kMaxRate, kMaxCatchUpRate),
                                           std::clamp(std::abs(error), kMaxRate, kMaxCatchUpRate)));
    }
    const Sample raw = SampleAt(shown_);
    if (haveLast_) {
        // What arrived since the last frame may have moved the path under the copy (real poses replacing an
        // extrapolation, a late pose filling a gap): the copy keeps where it was drawn and eases onto the path.
        const Sample before = SampleAt(lastShown_);
        errPosition_ += lastRawPosition_ - before.position;
        errRotation_ = errRotation_ * lastRawRotation_ * Quaternion::Inverse(before.rotation);
        const float keep = easeTime > 0 ? static_cast<float>(std::exp(-dt / easeTime)) : 0.0f;
        errPosition_ = errPosition_ * keep;
        errRotation_ = Quaternion::Slerp(Quaternion::Identity(), errRotation_, keep);
        float speed = 0;
        if (raw.a && raw.b && raw.b->time > raw.a->time)
            speed = Vector3::Distance(raw.a->position, raw.b->position) / static_cast<float>(raw.b->time - raw.a->time);
        const float limit = std::max(snapDistance, speed * snapSeconds);
        const bool jumped = Vector3::Distance(raw.position, lastRawPosition_) > limit;
        if (errPosition_.Magnitude() > limit || jumped) {
            errPosition_ = Vector3::zero();
            errRotation_ = Quaternion::Identity();
            ++stats_.snaps;
        }
    }
    if (raw.extrapolated) ++stats_.extrapolatedFrames;
    transform().SetPositionAndRotation(raw.position + errPosition_, errRotation_ * raw.rotation);
    ShowValues(raw);
    lastShown_ = shown_;
    lastRawPosition_ = raw.position;
    lastRawRotation_ = raw.rotation;
    haveLast_ = true;
}

}  // namespace engine

ENGINE_COMPONENT(engine::NetworkedTransform);
