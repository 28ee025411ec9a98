#include "ShowNames.h"

#include "engine/core/World.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkedObject.h"
#include "engine/render/TextMesh.h"
#include "engine/ui/Text.h"
#include "game/Física/Scripts/MotoCamera.h"
#include "game/Física/Scripts/MotoController.h"

void ShowNames::OnFrame() {
    MotoController* local = MotoController::Owner.get(world()).get();
    if (!camera_) {
        if (MotoCamera* follow = world().FindObjectOfType<MotoCamera>()) camera_ = &follow->sceneObject();
    }
    // Every other rider's vehicle is a spawned object with its controller at the root: walking those few each frame
    // costs next to nothing, where a search of the scene would visit every piece of the town.
    for (engine::NetworkedObject* spawned : engine::NetworkManager::Of(world()).SpawnedObjects()) {
        if (!spawned || !spawned->sceneObject().activeInHierarchy()) continue;
        MotoController* moto = spawned->sceneObject().GetComponent<MotoController>();
        if (!moto || moto->IsOwner()) continue;  // only remote vehicles carry a plate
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
