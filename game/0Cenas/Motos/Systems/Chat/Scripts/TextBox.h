#pragma once
#include "engine/core/Component.h"


// Marks one line of the chat list; it has no behaviour of its own.
class TextBox : public engine::Component {
public:
    static void Fields(engine::FieldList<TextBox>&) {}
};
