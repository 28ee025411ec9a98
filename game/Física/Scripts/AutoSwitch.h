#pragma once
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/FieldList.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"

// A list of interface objects kept on templates; nothing reads it at run time.
class AutoSwitch : public engine::Component {
public:
    std::vector<engine::Ref<engine::SceneObject>> botoesUI;  ///< interface objects

    static void Fields(engine::FieldList<AutoSwitch>& f) { f("botoesUI", &AutoSwitch::botoesUI); }
};
