/*
 * Only registers the component, whose single list is declared in the header.
 */
#include "game/Física/Scripts/AutoSwitch.h"

ENGINE_COMPONENT(AutoSwitch);
