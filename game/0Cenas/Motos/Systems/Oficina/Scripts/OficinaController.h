#pragma once
#include "engine/physics/Collider.h"
#include <vector>

#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Vector3.h"
#include "engine/core/WorldLocal.h"
#include "engine/net/NetworkedComponent.h"
#include "engine/net/Replicated.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/VirtualCamera.h"

class Category;

// The workshop state of one spawned vehicle: the replicated in-workshop flag, holding the vehicle at the spot
// while inside, hiding riders who are inside (and, for a rider inside, everyone else), and the camera pivot and
// orbit values of the local vehicle, shared through the statics below.
class OficinaController : public engine::NetworkedComponent {
public:
    std::vector<engine::Ref<Category>> categories;                ///< active categories under the vehicle
    engine::Ref<engine::SceneObject> PivoCamera;                  ///< the camera pivot (else child "pivo camera")
    std::vector<engine::Ref<engine::SceneObject>> ControllersCanvas;  ///< the vehicle's own panels; hidden inside
    engine::Replicated<bool> isOnShop{this, "isOnShop", false};   ///< the rider is inside; owner writes
    std::vector<engine::Ref<engine::SceneObject>> childs;         ///< the vehicle's direct children, at start

    // Written by the locally owned instance only (one set per World).
    static inline engine::WorldLocal<engine::Ref<OficinaController>> Owner;
    static inline engine::WorldLocal<engine::Ref<engine::SceneObject>> pivoCamera;
    static inline engine::WorldLocal<engine::Ref<engine::OrbitRig>> CMFreelook;
    static inline engine::WorldLocal<float> realRadius{0};
    static inline engine::WorldLocal<float> realHeight{0};
    static inline engine::WorldLocal<engine::Vector3> realPivoPosition{engine::Vector3(0, 0, 0)};
    /// The rig's heading around the vehicle as found at start; leaving the workshop puts a dragged heading back.
    static inline engine::WorldLocal<float> realHeading{0};
    static inline engine::WorldLocal<bool> isOnOficina{false};

    /// Puts the orbit rig's middle orbit and the pivot back to the values found at start.
    static void ResetCamera(engine::World& w);
    /// The categories under the vehicle that are under shown objects, in tree order.
    void CollectCategories();
    /// Change callback of isOnShop (also run once at start on remote copies).
    void OnChanged(bool last, bool curr);

    const char* TypeName() const override { return "OficinaController"; }
    void OnStart() override;
    void OnFrame() override;
    void OnDestroy() override;

    static void Fields(engine::FieldList<OficinaController>& f) {
        f("PivoCamera", &OficinaController::PivoCamera);
        f("ControllersCanvas", &OficinaController::ControllersCanvas);
    }

private:
    void ShowChilds(bool shown);
    void Hold();
    engine::Ref<engine::Rigidbody> rb;
    bool last = false;
    // The copy's own colliders (the frame's box sits on the vehicle object itself) switched off while its
    // children are hidden, so a rider nobody sees is not a solid box in the garage either.
    std::vector<engine::Ref<engine::Collider>> hiddenColliders_;
    int changeId_ = -1;
};
