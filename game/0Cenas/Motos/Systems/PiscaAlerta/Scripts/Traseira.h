#pragma once
#include <cstdint>

#include "engine/core/FieldList.h"
#include "engine/core/Ref.h"
#include "engine/render/MeshRenderer.h"

// One rear mesh of a vehicle and where its brake lamp sits among the mesh's materials.
struct Traseira {
    engine::Ref<engine::MeshRenderer> mesh;  ///< the rear mesh
    int32_t luzDeFreioIndex = -1;            ///< material index of the brake lamp; −1: no brake lamp, skipped

    static void Fields(engine::FieldList<Traseira>& f) {
        f("mesh", &Traseira::mesh);
        f("luzDeFreioIndex", &Traseira::luzDeFreioIndex);
    }
};
