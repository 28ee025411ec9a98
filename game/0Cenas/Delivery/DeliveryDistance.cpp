/*
 * Measures, once per frame, the straight line from its own transform to the local vehicle; while
 * no local vehicle exists the last distance stands.
 */
#include "game/0Cenas/Delivery/DeliveryDistance.h"

#include "engine/core/World.h"
#include "game/Física/Scripts/MotoController.h"

ENGINE_COMPONENT(DeliveryDistance);

void DeliveryDistance::OnStart() { thisT = engine::Ref<engine::Transform>(&transform()); }

void DeliveryDistance::OnFrame() {
    MotoController* local = MotoController::Owner.get(world()).get();
    if (!thisT || !local) return;
    distance = engine::Vector3::Distance(local->transform().position(), thisT->position());
}
