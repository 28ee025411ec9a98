#pragma once
#include <deque>
#include <string>

#include "engine/core/TemplateRef.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/net/NetworkedComponent.h"
#include "engine/ui/InputField.h"

// The chat window: the list of lines (first child, a scroll view whose first child stacks the lines, newest at
// the bottom) and the input field (third child). A sent line travels as the local vehicle's replicated message.
class Console : public engine::NetworkedComponent {
public:
    engine::TemplateRef TextBoxPrefab;          ///< one chat line, with a text label on its root
    int maxLines = 100;                         ///< lines kept; the oldest goes when a new one would pass this
    engine::Ref<engine::SceneObject> scroll;    ///< child 0: the scroll view; its first child receives the lines
    engine::Ref<engine::InputField> message;    ///< child 2: the input field

    const char* TypeName() const override { return "Console"; }
    void OnStart() override;

    /// The send button (and Return in the field): publishes the typed text as the local vehicle's message and clears the field.
    void MessageSend();
    /// Adds one line at the end of the list (control characters shown as spaces), dropping the oldest beyond maxLines.
    void MessageAppend(std::string message);

    static void Fields(engine::FieldList<Console>& f);

private:
    std::deque<engine::Ref<engine::SceneObject>> lines_;   // the lines shown, oldest first
};
