/*
 * Rewrites the label from the slider on each frame, so there is no change event to subscribe to or
 * remove.
 */
#include "TextController.h"

#include <charconv>

#include "engine/ui/Text.h"

std::string TextController::Format(float value) {
    char buffer[32];
    // to_chars writes no terminating null, so the string is built from the range up to end.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string();
}

void TextController::OnFrame() {
    engine::Slider* s = slider.get();
    engine::Text* label = GetComponent<engine::Text>();
    if (s && label) label->text = Format(s->value);
}

ENGINE_COMPONENT(TextController);
