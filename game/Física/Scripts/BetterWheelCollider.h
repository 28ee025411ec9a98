#pragma once
#include "engine/core/Component.h"
#include "engine/core/FieldList.h"
#include "engine/core/Ref.h"

namespace engine { class Rigidbody; }

// Probes around a wheel with a fan of rays and cancels the wheel's momentum where it touches something.
class BetterWheelCollider : public engine::Component {
public:
    float radius = 0.5f;                 ///< probe length from the object's position (m)
    float iterations = 60;               ///< rays per step (a fraction counts as a whole ray)
    engine::Ref<engine::Rigidbody> thisRb;  ///< set at start: the body on this object

    /// Rays cast by the last step and how many of them hit.
    int lastRays() const { return lastRays_; }
    int lastHits() const { return lastHits_; }

    void OnStart() override;
    void OnPhysicsStep() override;

    static void Fields(engine::FieldList<BetterWheelCollider>& f) {
        f("radius", &BetterWheelCollider::radius);
        f("iterations", &BetterWheelCollider::iterations);
    }

private:
    int lastRays_ = 0;
    int lastHits_ = 0;
};
