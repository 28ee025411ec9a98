#pragma once
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/Transform.h"

// On a delivery marker: how far the local vehicle is from it, every frame.
class DeliveryDistance : public engine::Component {
public:
    float distance = 100;   ///< straight-line distance to the local vehicle (world units)

    void OnStart() override;
    void OnFrame() override;

    static void Fields(engine::FieldList<DeliveryDistance>& f) { f("distance", &DeliveryDistance::distance); }

private:
    engine::Ref<engine::Transform> thisT;
};
