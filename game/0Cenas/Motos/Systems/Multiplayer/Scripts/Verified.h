#pragma once
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/core/WorldLocal.h"
#include "engine/ui/Text.h"

// The verified badge on a name plate.
class Verified : public engine::Component {
public:
    static inline engine::WorldLocal<bool> IsVerified;   ///< this build is a verified one; set once at start-up
    engine::Ref<engine::Text> playerText;                ///< the plate's name label
    engine::Ref<engine::SceneObject> image;              ///< the badge picture; hidden until SetVerified

    /// Shows the badge and colours the name gold.
    void SetVerified();

    static void Fields(engine::FieldList<Verified>& f);
};
