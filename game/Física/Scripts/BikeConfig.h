#pragma once
#include "engine/core/FieldList.h"
#include "engine/core/Ref.h"

class PedalsLogic;

// Bicycle data embedded in the controller.
struct BikeConfig {
    engine::Ref<PedalsLogic> pedals;  ///< the crank's PedalsLogic; its transform is the crank the bicycle step spins

    // The crank reference joins the content fields together with the pedal component.
    static void Fields(engine::FieldList<BikeConfig>&) {}
};
