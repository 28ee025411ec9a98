#include "ShowNames.h"

#include "engine/core/World.h"
#include "engine/render/TextMesh.h"
#include "engine/ui/Text.h"
#include "game/Física/Scripts/MotoCamera.h"
#include "game/Física/Scripts/MotoController.h"

void ShowNames::OnFrame() {
    MotoController* local = MotoController::Owner.get(world()).get();
    if (!camera_) {
        if (MotoCamera* follow = world().FindObjectOfType<MotoCamera>()) camera_ = &follow->sceneObject();
    }
    for (MotoController* moto : world().FindObjectsOfType<MotoController>()) {
        if (moto->IsOwner()) continue;  // only remote vehicles carry a plate
        engine::SceneObject* plate = moto->NamePlate.get();
        engine::Transform* billboard = plate ? plate->transform().GetChild(0) : nullptr;
        if (!billboard) continue;
        billboard->SetPosition(moto->transform().position() + engine::Vector3::up() * 2.5f);
        // The plate's label is a text label; what is drawn in the world is the text mesh beside it.
        if (engine::Transform* labelObject = billboard->GetChild(0)) {
            auto* label = labelObject->sceneObject().GetComponent<engine::Text>();
            auto* drawn = labelObject->sceneObject().GetComponent<engine::TextMesh>();
            if (label && drawn) {
                drawn->text = label->text;
                drawn->color = label->color;
            }
        }
        if (local && camera_) {
            // Facing away from the camera so the text reads the right way round.
            engine::Vector3 away = billboard->position() - camera_->transform().position();
            if (away.SqrMagnitude() > 1e-8f) billboard->SetRotation(engine::Quaternion::LookRotation(away));
        }
    }
}

ENGINE_COMPONENT(ShowNames);
