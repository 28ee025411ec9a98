#pragma once
#include "engine/net/NetworkedAnimator.h"

// Makes the rider's animation state replicate from the owning client rather than from the host.
class OwnerNetworkAnimator : public engine::NetworkedAnimator {
public:
    bool OnIsServerAuthoritative() const override { return false; }
    const char* TypeName() const override { return "OwnerNetworkAnimator"; }

    static void Fields(engine::FieldList<OwnerNetworkAnimator>& f) { f.Base<engine::NetworkedAnimator>(); }
};
