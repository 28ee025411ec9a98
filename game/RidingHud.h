#pragma once
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Text.h"

class MotoController;

// The riding readout on the control canvas: the local vehicle's speed in km/h and, on a motorcycle, its gear.
// Only the local player's own vehicle is shown (never a copy of another player's), and nothing while there is
// none or its rider has crashed. The canvas's CORTE button is shown only on a motorcycle (a bicycle has no
// engine to cut).
class RidingHud : public engine::Component {
public:
    engine::Ref<engine::SceneObject> panel;   ///< the readout's root; hidden with nothing to show
    engine::Ref<engine::Text> speedText;      ///< "42 km/h"
    engine::Ref<engine::Text> gearText;       ///< "3ª" (motorcycles; hidden on bicycles)

    /// Speed as shown: whole km/h from m/s.
    static std::string SpeedText(float metresPerSecond);
    /// Gear as shown ("N" below the first).
    static std::string GearText(int gear);

    void OnFrame() override;

    static void Fields(engine::FieldList<RidingHud>& f);

private:
    static bool Crashed(MotoController& vehicle);
};
