#include "Console.h"

#include <algorithm>

#include "engine/core/World.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "game/0Cenas/Motos/Systems/Chat/Scripts/ShownText.h"
#include "game/Física/Scripts/MotoController.h"

void Console::Fields(engine::FieldList<Console>& f) {
    f("TextBoxPrefab", &Console::TextBoxPrefab);
    f("maxLines", &Console::maxLines);
}

void Console::OnStart() {
    if (engine::Transform* c = transform().GetChild(0)) scroll = &c->sceneObject();
    if (engine::Transform* c = transform().GetChild(2)) message = c->sceneObject().GetComponent<engine::InputField>();
    // The send button sits between the list and the input field.
    if (engine::Transform* c = transform().GetChild(1))
        if (auto* send = c->sceneObject().GetComponent<engine::Button>())
            send->onClick.AddListener([this] { MessageSend(); });
    // Return in the field sends, as the send button does.
    if (engine::InputField* field = message.get()) field->onSubmit.AddListener([this](const std::string&) { MessageSend(); });
    if (!scroll || !message)
        world().log().Error("Console on '" + sceneObject().name + "' needs a scroll view (child 0) and an input field (child 2)");
}

void Console::MessageSend() {
    world().log().Info("Sending Message...");
    engine::InputField* input = message.get();
    MotoController* owner = MotoController::Owner.get(world()).get();
    if (!input) return;
    if (!owner) {
        // Nothing to carry the line yet: keep what the player typed.
        world().log().Error("Console: no local vehicle to send the message with");
        return;
    }
    owner->message = engine::FixedText512(input->text);  // a longer line is cut at a character boundary
    // Cleared only after the text has been copied; the early returns above leave the field as it
    // was.
    input->SetText("");
}

void Console::MessageAppend(std::string line) {
    engine::SceneObject* list = scroll.get();
    engine::Transform* content = list ? list->transform().GetChild(0) : nullptr;
    if (!content || !TextBoxPrefab) {
        world().log().Error("Console: no list to add a line to");
        return;
    }
    engine::SceneObject* box = world().Instantiate(TextBoxPrefab, content, true);
    if (!box) return;
    if (auto* label = box->GetComponent<engine::Text>()) label->text = ShownText(line);
    // A rider who sends line after line must not grow every console (and its layout) without end.
    lines_.emplace_back(box);
    while (lines_.size() > size_t(std::max(maxLines, 1))) {
        if (engine::SceneObject* oldest = lines_.front().get()) world().Destroy(*oldest);
        lines_.pop_front();
    }
}

ENGINE_COMPONENT(Console);
