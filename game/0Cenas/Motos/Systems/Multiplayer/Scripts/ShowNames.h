#pragma once
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"

// Keeps the other riders' name plates 2.5 m above their vehicles and turned to the follow camera.
class ShowNames : public engine::Component {
public:
    void OnFrame() override;

    static void Fields(engine::FieldList<ShowNames>&) {}

private:
    engine::Ref<engine::SceneObject> camera_;   // the follow camera, found on first need
};
