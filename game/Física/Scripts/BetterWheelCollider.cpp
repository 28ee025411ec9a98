#include "game/Física/Scripts/BetterWheelCollider.h"

#include <cmath>

#include "engine/core/World.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"

ENGINE_COMPONENT(BetterWheelCollider);

void BetterWheelCollider::OnStart() { thisRb = GetComponent<engine::Rigidbody>(); }

void BetterWheelCollider::OnPhysicsStep() {
    lastRays_ = lastHits_ = 0;
    if (!(iterations > 0) || !thisRb) return;
    const int rays = static_cast<int>(std::ceil(iterations));
    // The rays fan out over the whole circle around the world x axis, starting just past straight down.
    const engine::Quaternion step = engine::Quaternion::Euler(360.0f / static_cast<float>(rays), 0, 0);
    const engine::Vector3 origin = transform().position();
    std::vector<engine::Vector3> hits;
    engine::Vector3 d = engine::Vector3::down();
    for (int i = 0; i < rays; ++i) {
        d = step * d;
        engine::RaycastHit hit;
        ++lastRays_;
        if (engine::Physics::Raycast(origin, d, hit, radius)) hits.push_back(hit.point);
    }
    lastHits_ = static_cast<int>(hits.size());
    if (hits.empty()) return;
    // One momentum-cancelling impulse in total, shared between the touching points, all from the velocity read
    // before any of them applies.
    const engine::Vector3 share = -(thisRb->velocity() * thisRb->mass()) / static_cast<float>(hits.size());
    for (const engine::Vector3& p : hits) thisRb->AddForceAtPosition(share, p, engine::ForceMode::Impulse);
}
