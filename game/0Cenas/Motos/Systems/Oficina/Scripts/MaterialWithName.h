#pragma once
#include <cstdint>
#include <string>

#include "engine/core/FieldList.h"
#include "engine/render/Material.h"

// One colourable slot of a workshop piece: which of the renderer's materials it paints.
struct MaterialWithName {
    engine::Material* material = nullptr;  ///< the renderer's own material at `index`; filled when looked up
    std::string name;                      ///< "Primary" or "Secondary", set when looked up
    int32_t index = 0;                     ///< position of the material in the renderer's list
    bool enabled = false;                  ///< a disabled slot is never looked up, listed or replicated

    static void Fields(engine::FieldList<MaterialWithName>& f) {
        f("index", &MaterialWithName::index);
        f("enabled", &MaterialWithName::enabled);
    }
};
