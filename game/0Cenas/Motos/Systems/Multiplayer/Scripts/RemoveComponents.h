#pragma once
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/net/NetworkedComponent.h"

// Strips, on every peer that does not own this vehicle, the parts only the owner's copy needs.
class RemoveComponents : public engine::NetworkedComponent {
public:
    std::vector<engine::Ref<engine::Component>> components;  ///< removed on non-owners, in order
    std::vector<engine::Ref<engine::SceneObject>> objects;   ///< child objects removed on non-owners, in order

    const char* TypeName() const override { return "RemoveComponents"; }
    void OnStart() override;

    static void Fields(engine::FieldList<RemoveComponents>& f);
};
