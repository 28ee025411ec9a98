/*
 * Registers the contact flag component, whose behaviour is defined inline in its header.
 */
#include "game/Física/Scripts/IsColliding.h"

ENGINE_COMPONENT(IsColliding);
