#pragma once
#include "engine/render/Material.h"

// A lamp is lit by the emission keyword of its renderer's own material instance.
inline void SetLampEmission(engine::Material* m, bool on) {
    if (!m) return;
    if (on)
        m->EnableKeyword("_EMISSION");
    else
        m->DisableKeyword("_EMISSION");
}
