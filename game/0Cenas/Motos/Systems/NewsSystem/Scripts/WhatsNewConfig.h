#pragma once
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"

// The news panels: shown once after each new version of the game (and on the first run).
class WhatsNewConfig : public engine::Component {
public:
    std::vector<engine::Ref<engine::SceneObject>> NovidadesBackgrounds;  ///< the news panels, hidden until shown

    void OnStart() override;

    static void Fields(engine::FieldList<WhatsNewConfig>& f) {
        f("NovidadesBackgrounds", &WhatsNewConfig::NovidadesBackgrounds);
    }
};
