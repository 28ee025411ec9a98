#pragma once
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/core/FieldList.h"

// The vehicle's parts as the template lays them out. The second front wheel is used only when both of its
// references are set.
struct MotoGeometry {
    engine::Ref<engine::SceneObject> handles;                 ///< steering assembly (handlebar with fork)
    engine::Ref<engine::SceneObject> fVisualWheel;            ///< front wheel as drawn; its first child is spun
    engine::Ref<engine::SceneObject> rVisualWheel;            ///< rear wheel as drawn
    engine::Ref<engine::SceneObject> fPhysicsWheel;           ///< front physics wheel: body, joint, sphere collider
    engine::Ref<engine::SceneObject> rPhysicsWheel;           ///< rear physics wheel, also carries IsColliding
    engine::Ref<engine::SceneObject> secondaryFVisualWheel;   ///< optional second front wheel as drawn
    engine::Ref<engine::SceneObject> secondaryFPhysicsWheel;  ///< optional second front physics wheel

    static void Fields(engine::FieldList<MotoGeometry>& f) {
        f("handles", &MotoGeometry::handles);
        f("fVisualWheel", &MotoGeometry::fVisualWheel);
        f("rVisualWheel", &MotoGeometry::rVisualWheel);
        f("fPhysicsWheel", &MotoGeometry::fPhysicsWheel);
        f("rPhysicsWheel", &MotoGeometry::rPhysicsWheel);
        f("secondaryFVisualWheel", &MotoGeometry::secondaryFVisualWheel);
        f("secondaryFPhysicsWheel", &MotoGeometry::secondaryFPhysicsWheel);
    }
};
