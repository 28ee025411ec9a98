#pragma once
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/core/WorldLocal.h"
#include "engine/net/NetworkedComponent.h"
#include "engine/net/Replicated.h"

// On every vehicle: whether its rider carries a package, shown to every player as the bag on the vehicle.
class DeliveryController : public engine::NetworkedComponent {
public:
    engine::Ref<engine::SceneObject> bag;                                  ///< the delivery bag; optional
    engine::Replicated<bool> isOnDelivery{this, "isOnDelivery", false};   ///< the rider carries a package
    /// The locally owned vehicle's instance.
    static inline engine::WorldLocal<engine::Ref<DeliveryController>> Instance;

    const char* TypeName() const override { return "DeliveryController"; }
    void OnStart() override;

    static void Fields(engine::FieldList<DeliveryController>& f) { f("bag", &DeliveryController::bag); }

private:
    void OnDeliveryValueChanged(bool last, bool current);
};
