/*
 * Only registers the component; its data is declared in the header.
 */
#include "game/CanvasController.h"

ENGINE_COMPONENT(CanvasController);
