#include "game/0Cenas/Delivery/DeliveryController.h"

#include "engine/core/World.h"

ENGINE_COMPONENT(DeliveryController);

void DeliveryController::OnStart() {
    if (IsOwner()) Instance.get(world()) = engine::Ref<DeliveryController>(this);
    isOnDelivery.OnValueChanged([this](bool last, bool current) { OnDeliveryValueChanged(last, current); });
    // A player who joins later sees the bags of riders already on a job.
    if (!IsOwner()) OnDeliveryValueChanged(false, isOnDelivery.Value());
    if (bag) bag->SetActive(isOnDelivery.Value());
}

void DeliveryController::OnDeliveryValueChanged(bool, bool current) {
    if (bag) bag->SetActive(current);
}
