/*
 * Turns animator parameters and the played pose into indexed changes, and applies such changes
 * where they arrive. WriteCustomChanges, customParameterTypes and ApplyCustomParameter share the
 * order of params(), so sender and receiver need the same parameters in the same order. lastSent_,
 * lastPose_ and pendingTriggers_ remember what incremental writes have already covered; a full
 * write marks nothing as sent, so the next incremental write still carries its changes.
 */
#include "engine/net/NetworkedAnimator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/ComponentRegistry.h"
#include "engine/net/Protocol.h"
#include "engine/net/WireWriter.h"

namespace engine {

namespace {
// Compares bits because NaN never equals itself with ==, so a NaN parameter would count as changed
// on each write.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
}  // namespace

bool NetworkedAnimator::SetParameter(std::string_view name, float value) {
    for (AnimatorParameter& p : parameters)
        if (p.name == name) {
            p.value = value;
            return true;
        }
    return false;
}

// Reads the Animator's list when there is one, while SetParameter writes only the component's own
// list. An unknown name gives 0, just like a parameter whose value is zero.
float NetworkedAnimator::GetParameter(std::string_view name) const {
    for (const AnimatorParameter& p : params())
        if (p.name == name) return p.value;
    return 0;
}

void NetworkedAnimator::SetTrigger(std::string_view name) {
    const auto& ps = params();
    // Each index is queued once, so repeated calls before the next incremental write produce a
    // single entry.
    for (size_t i = 0; i < ps.size(); ++i)
        if (ps[i].name == name && std::find(pendingTriggers_.begin(), pendingTriggers_.end(), i) == pendingTriggers_.end())
            pendingTriggers_.push_back(i);
    if (Animator* a = animator())
        a->SetTrigger(name);
    else
        SetParameter(name, 1.0f);
}

// Wire order: the parameters in declaration order, then (with an Animator) the played pose as an int.
std::vector<uint8_t> NetworkedAnimator::customParameterTypes() const {
    std::vector<uint8_t> types;
    // A type outside 0 to 3 is announced as float, which matches the default branches that write
    // and apply it.
    for (const AnimatorParameter& p : params())
        types.push_back(static_cast<uint8_t>(p.type >= 0 && p.type <= 3 ? p.type : Protocol::ParamFloat));
    if (animator()) types.push_back(Protocol::ParamInt);
    if (types.empty()) types.push_back(Protocol::ParamInt);  // keeps the component recognisable on the wire
    return types;
}

uint32_t NetworkedAnimator::WriteCustomChanges(WireWriter& w, bool everything) {
    const auto& ps = params();
    const std::vector<uint8_t> types = customParameterTypes();
    // NaN differs in bits from any finite value, so after the first call or a change in the
    // parameter count the next incremental write sends the finite non-trigger values again.
    if (lastSent_.size() != ps.size()) lastSent_.assign(ps.size(), std::numeric_limits<float>::quiet_NaN());
    uint32_t n = 0;
    for (size_t i = 0; i < ps.size(); ++i) {
        const float v = ps[i].value;
        if (types[i] == Protocol::ParamTrigger) {  // sent when set; it carries no value
            const bool pending = std::find(pendingTriggers_.begin(), pendingTriggers_.end(), i) != pendingTriggers_.end();
            // An incremental write sends a trigger that is queued or whose value has newly gone
            // above 0.5: 0 to 1 sends, staying at 1 does not, and falling to 0 is only recorded so
            // that the next rise sends again. A full write looks at the value alone.
            const bool set = v > 0.5f && (everything || !SameBits(v, lastSent_[i]));
            if (!everything) lastSent_[i] = v;
            if (!(pending && !everything) && !set) continue;
            w.PutVarint(i);
            ++n;
            continue;
        }
        if (!everything && SameBits(v, lastSent_[i])) continue;
        if (!everything) lastSent_[i] = v;
        w.PutVarint(i);
        switch (types[i]) {
            case Protocol::ParamInt: w.PutSigned(static_cast<int64_t>(v)); break;
            case Protocol::ParamBool: w.PutBool(v > 0.5f); break;
            case Protocol::ParamTrigger: break;
            // A NaN or infinity goes out as 0, while lastSent_ holds the original bits, so it is
            // not repeated on each write.
            default: w.PutFloat(std::isfinite(v) ? v : 0.0f); break;
        }
        ++n;
    }
    if (!everything) pendingTriggers_.clear();
    if (Animator* a = animator()) {
        const int pose = a->currentPose();
        if (everything || pose != lastPose_) {
            if (!everything) lastPose_ = pose;
            // The pose uses the index just past the parameters: with 4 of them, at 0 to 3, it is
            // sent as 4, matching the extra int in customParameterTypes.
            w.PutVarint(ps.size());
            w.PutSigned(pose);
            ++n;
        }
    }
    return n;
}

void NetworkedAnimator::ApplyCustomParameter(uint32_t index, float f, int64_t i, bool b) {
    Animator* a = animator();
    const auto& ps = params();
    if (index == ps.size()) {  // the played pose
        // An index outside the Animator's poses, such as -1, is ignored, and the pose already
        // current is not played again.
        if (a && i >= 0 && i < static_cast<int64_t>(a->poses.size()) && a->currentPose() != i) a->Play(a->poses[i].name);
        if (a) lastPose_ = a->currentPose();
        return;
    }
    if (index >= ps.size()) return;
    const std::string name = ps[index].name;
    const int type = ps[index].type;
    float value = f;
    if (type == Protocol::ParamInt) value = static_cast<float>(i);
    if (type == Protocol::ParamBool) value = b ? 1.0f : 0.0f;
    if (type == Protocol::ParamTrigger) value = 1.0f;
    if (a) {
        switch (type) {
            case Protocol::ParamInt: a->SetInteger(name, static_cast<int>(i)); break;
            case Protocol::ParamBool: a->SetBool(name, b); break;
            case Protocol::ParamTrigger: a->SetTrigger(name); break;
            default: a->SetFloat(name, f); break;
        }
    } else {
        SetParameter(name, value);
    }
    // lastSent_ stays as it was: on the host, what arrived differs from it and so goes on to the others.
}

}  // namespace engine

ENGINE_COMPONENT(engine::NetworkedAnimator);
