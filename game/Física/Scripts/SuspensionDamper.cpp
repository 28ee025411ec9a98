#include "game/Física/Scripts/SuspensionDamper.h"

#include "engine/physics/Collider.h"
#include "engine/physics/Contact.h"

ENGINE_COMPONENT(SuspensionDamper);

void SuspensionDamper::OnStart() {
    if (auto* sphere = GetComponent<engine::SphereCollider>()) radius = sphere->radius() * transform().localScale().x;
}

void SuspensionDamper::OnContactBegin(const engine::Contact& contact) {
    for (const engine::ContactPoint& p : contact.points) {
        const float y = transform().InverseTransformDirection(p.point - transform().position()).y;
        // Only points deep in the lower half lift the part, each by its own depth below half the radius.
        if (-radius < y && y < -0.5f * radius) transform().Translate(engine::Vector3{0, -(y + 0.5f * radius), 0});
    }
}
