/*
 * Registers KeepFov as an engine component; its per-frame copy is in the header.
 */
#include "game/0Cenas/Motos/Systems/CameraSystem/Scripts/KeepFov.h"

ENGINE_COMPONENT(KeepFov);
