#pragma once
// Field registration lives in core so that component headers need only engine/core/Component.h.
#include "engine/core/ComponentRegistry.h"
#include "engine/core/FieldList.h"
