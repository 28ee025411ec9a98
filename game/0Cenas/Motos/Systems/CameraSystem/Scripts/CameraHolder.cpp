/*
 * Registers CameraHolder as an engine component; its one field is in the header.
 */
#include "game/0Cenas/Motos/Systems/CameraSystem/Scripts/CameraHolder.h"

ENGINE_COMPONENT(CameraHolder);
