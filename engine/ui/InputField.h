#pragma once
#include "engine/ui/PointerHandler.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiEvent.h"
#include "engine/ui/Widget.h"

#include <string>
#include <string_view>

namespace engine {

// A one-line text box. A click focuses it; typed text goes in at the caret, Left/Right/Home/End move the caret,
// Backspace and Delete remove the character before or after it, Return submits and ends the edit, Escape or a
// click elsewhere ends it. While focused it has the keyboard: key bindings see no keys. The text scrolls
// sideways to keep the caret in view. The label shows the typed text followed by the end mark U+200B (zero
// width), as the game's texts count it; `text` itself never holds the mark.
class InputField : public Widget, public PointerHandler {
public:
    std::string text;                       ///< the typed text (UTF-8)
    int characterLimit = 0;                 ///< most characters (code points) accepted; 0 = no limit
    std::string placeholder;                ///< shown greyed while empty
    Ref<Text> textComponent;                ///< optional label that shows displayedText()
    float fontSize = 22;                    ///< text size when drawing itself (canvas units)
    Color textColor{0.1f, 0.1f, 0.12f, 1};
    bool interactable = true;
    UiEvent<std::string> onValueChanged;    ///< text after each change
    UiEvent<std::string> onEndEdit;         ///< text when the edit ends
    UiEvent<std::string> onSubmit;          ///< text when Return is pressed (before the edit ends)

    /// The label's text: the typed text plus U+200B.
    std::string displayedText() const { return text + "\xE2\x80\x8B"; }
    /// Replaces the text (cut to the limit), notifying listeners when it changes.
    void SetText(std::string_view value);
    void SetTextWithoutNotify(std::string_view value);
    /// Inserts typed text at the caret (control characters dropped, cut to the limit).
    void Type(std::string_view utf8);
    /// Removes the character before the caret.
    void DeleteBack();
    /// Removes the character after the caret.
    void DeleteForward();
    /// Moves the caret by whole characters (negative = left), clamped to the text.
    void MoveCaret(int characters);
    /// Puts the caret at the start (false) or the end (true).
    void MoveCaretToEnd(bool end);
    /// Byte offset of the caret in `text`.
    size_t caret() const { return caret_; }
    /// How far the text is scrolled left to keep the caret in a box `width` wide at a text size (same units).
    float ScrollFor(float width, float size);
    bool isFocused() const { return focused_; }
    void Focus();
    /// Ends the edit (notifies onEndEdit when it was focused).
    void EndEdit();
    /// Return: notifies onSubmit, then ends the edit.
    void Submit();

    void OnPointerClick(const PointerEvent&) override { Focus(); }
    void OnStart() override { Refresh(); }
    void OnDisable() override { focused_ = false; }
    void Draw(UiPainter& p) override;

    static void Fields(FieldList<InputField>& f) {
        f.Base<Widget>();
        f("text", &InputField::text);
        f("characterLimit", &InputField::characterLimit);
        f("placeholder", &InputField::placeholder);
        f("textComponent", &InputField::textComponent);
        f("fontSize", &InputField::fontSize);
        f("textColor", &InputField::textColor);
        f("interactable", &InputField::interactable);
    }

    /// Number of code points in UTF-8 text.
    static int CountCharacters(std::string_view utf8);

private:
    std::string Limit(std::string_view value) const;
    void Edit(std::string value, size_t tail);
    void Refresh();
    bool focused_ = false;
    size_t caret_ = 0;      // byte offset, always on a character boundary
    float scroll_ = 0;      // text units scrolled left, as of the last ScrollFor
};

}  // namespace engine
