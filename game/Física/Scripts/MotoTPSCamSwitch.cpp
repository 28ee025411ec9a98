/*
 * Chooses what the follow camera looks at by writing its `target` after animation. An external
 * character, when set, takes precedence over the vehicle and its crash figure. The camera is
 * looked up once at start, and without one nothing happens.
 */
#include "game/Física/Scripts/MotoTPSCamSwitch.h"

#include "engine/core/World.h"
#include "game/Física/Scripts/MotoCamera.h"
#include "game/Física/Scripts/MotoController.h"
#include "game/Física/Scripts/MotoStatus.h"

using namespace engine;

void MotoTPSCamSwitch::OnStart() { motoCamera = world().FindObjectOfType<MotoCamera>(true); }

SceneObject* MotoTPSCamSwitch::Vehicle() const {
    if (target) return &target->transform().root().sceneObject();
    MotoController* owner = MotoController::Owner.get(world()).get();
    return owner ? &owner->sceneObject() : nullptr;
}

void MotoTPSCamSwitch::OnAfterAnimation() {
    if (!motoCamera) return;
    if (externalCharacter) {
        if (externalCharacter->activeInHierarchy()) motoCamera->target = externalCharacter;
        // This return also covers an inactive character, so the camera then keeps its last target.
        return;
    }
    SceneObject* vehicle = Vehicle();
    if (!vehicle) return;
    // The followed vehicle's own status, not whichever vehicle happens to come first in the scene.
    if (!motoStatus || &motoStatus->sceneObject() != vehicle) motoStatus = vehicle->GetComponent<MotoStatus>();
    // The flag alone is not enough: until a figure exists, the camera stays on the vehicle.
    if (motoStatus && motoStatus->dislodged.Value() && motoStatus->instantiatedRagdoll) {
        SceneObject& figure = *motoStatus->instantiatedRagdoll;
        Transform* hips = figure.transform().Find("mixamorig:Hips");
        motoCamera->target = hips ? &hips->sceneObject() : &figure;
        return;
    }
    motoCamera->target = vehicle;
}

ENGINE_COMPONENT(MotoTPSCamSwitch);
