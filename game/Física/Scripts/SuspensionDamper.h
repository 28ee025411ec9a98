#pragma once
#include "engine/core/Component.h"
#include "engine/core/FieldList.h"

// Lifts a spherical wheel part out of deep contacts: a contact point in the lower half of the sphere moves the
// part up until that point sits at half the radius below its centre.
class SuspensionDamper : public engine::Component {
public:
    float radius = 0;  ///< set at start: sphere radius × local x scale (m)

    void OnStart() override;
    void OnContactBegin(const engine::Contact& contact) override;

    static void Fields(engine::FieldList<SuspensionDamper>& f) { f("radius", &SuspensionDamper::radius); }
};
