/*
 * Finds the vehicle controller on the same object at start and asks for 60 frames per second.
 */
#include "game/Física/Scripts/MobileController.h"

#include "engine/core/World.h"
#include "game/Física/Scripts/MotoController.h"

ENGINE_COMPONENT(MobileController);

void MobileController::OnStart() {
    motoController = GetComponent<MotoController>();
    world().time().SetTargetFrameRate(60);
}
