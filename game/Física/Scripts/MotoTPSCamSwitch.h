#pragma once
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"

class MotoCamera;
class MotoStatus;

// Points the follow camera at the local rider's crash figure while the rider is thrown off, and back at the
// vehicle afterwards.
class MotoTPSCamSwitch : public engine::Component {
public:
    engine::Ref<engine::SceneObject> target;             ///< object whose root is the vehicle (unset: the local vehicle)
    engine::Ref<engine::SceneObject> externalCharacter;  ///< optional: followed while active
    engine::Ref<MotoCamera> motoCamera;                  ///< the scene's follow camera
    engine::Ref<MotoStatus> motoStatus;                  ///< the followed vehicle's crash status

    void OnStart() override;
    void OnAfterAnimation() override;

    static void Fields(engine::FieldList<MotoTPSCamSwitch>& f) {
        f("target", &MotoTPSCamSwitch::target);
        f("externalCharacter", &MotoTPSCamSwitch::externalCharacter);
    }

private:
    engine::SceneObject* Vehicle() const;
};
