#pragma once
#include "engine/core/FieldList.h"
#include "engine/core/Ref.h"
#include "game/Física/Bicicleta/Scripts/PedalsLogic.h"

// Bicycle data embedded in the controller.
struct BikeConfig {
    engine::Ref<PedalsLogic> pedals;  ///< the crank's PedalsLogic; its transform is the crank the bicycle step spins

    static void Fields(engine::FieldList<BikeConfig>& f) { f("pedals", &BikeConfig::pedals); }
};
