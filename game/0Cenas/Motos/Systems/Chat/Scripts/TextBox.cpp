/*
 * Registers TextBox, a marker without fields, as an engine component.
 */
#include "TextBox.h"

ENGINE_COMPONENT(TextBox);
