#pragma once
#include "engine/core/Component.h"
#include "engine/core/FieldList.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"

namespace engine { class Rigidbody; }

// Joint notes kept on templates; nothing reads them at run time.
class BetterJoint : public engine::Component {
public:
    engine::Ref<engine::Rigidbody> ConnectedRigidbody;   ///< body the part was meant to join
    engine::Ref<engine::SceneObject> whereToApplyForce;  ///< point the joint force was meant to act at
    bool isJoint = false;                                ///< whether the part is jointed

    static void Fields(engine::FieldList<BetterJoint>& f);
};
