#pragma once
#include <cstring>

#include "engine/core/Vector3.h"
#include "engine/net/NetCodec.h"

namespace engine {

/// The replicated ragdoll state of a rider.
struct RagdollValues {
    bool IsActive = false;   ///< true while the rider is a ragdoll
    Vector3 LastVelocity;    ///< the vehicle's velocity (m/s) at the step before the hit; every ragdoll body starts with it

    /// Wire form: IsActive as one byte, then LastVelocity (three floats) only when active: 1 or 13 bytes.
    void Write(WireWriter& w) const {
        w.PutBool(IsActive);
        if (IsActive) NetCodec<Vector3>::Write(w, LastVelocity);
    }
    /// An inactive value keeps the LastVelocity this copy held before.
    bool Read(WireReader& r) {
        bool active = false;
        Vector3 velocity = LastVelocity;
        if (!r.GetBool(active)) return false;
        if (active && !NetCodec<Vector3>::Read(r, velocity)) return false;
        IsActive = active;
        LastVelocity = velocity;
        return true;
    }
    static bool Shape(WireReader& r) { return ValueShapes::RagdollValues(r); }
    bool IsFinite() const { return NetFinite(LastVelocity); }
    /// Both fields, byte for byte.
    bool operator==(const RagdollValues& o) const {
        return IsActive == o.IsActive && std::memcmp(&LastVelocity, &o.LastVelocity, sizeof LastVelocity) == 0;
    }
};

}  // namespace engine
