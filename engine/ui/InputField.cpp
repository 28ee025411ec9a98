#include "engine/ui/InputField.h"

#include "engine/core/World.h"

namespace engine {

ENGINE_COMPONENT(InputField);

namespace {
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

int InputField::CountCharacters(std::string_view s) {
    int n = 0;
    for (unsigned char c : s) n += IsContinuation(c) ? 0 : 1;
    return n;
}

std::string InputField::Limit(std::string_view value) const {
    std::string out;
    int count = 0;
    for (size_t i = 0; i < value.size();) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        if (i + len > value.size()) break;                      // a cut-off sequence at the end
        bool valid = len == 1 ? (c < 0x80) : true;
        for (size_t k = 1; k < len && valid; ++k) valid = IsContinuation(static_cast<unsigned char>(value[i + k]));
        const std::string_view ch = value.substr(i, len);
        i += valid ? len : 1;
        if (!valid || (len == 1 && (c < 0x20 || c == 0x7F))) continue;   // bad bytes and control characters
        if (ch == "\xE2\x80\x8B") continue;                               // the end mark is the label's, not the text's
        if (characterLimit > 0 && count >= characterLimit) break;
        out += ch;
        ++count;
    }
    return out;
}

void InputField::Refresh() {
    if (Text* t = textComponent.get()) t->text = displayedText();
}

void InputField::SetTextWithoutNotify(std::string_view value) {
    text = Limit(value);
    Refresh();
}

void InputField::SetText(std::string_view value) {
    const std::string before = text;
    SetTextWithoutNotify(value);
    if (text != before) onValueChanged.Invoke(text);
}

void InputField::Type(std::string_view utf8) {
    if (!interactable || utf8.empty()) return;
    SetText(text + std::string(utf8));
}

void InputField::DeleteBack() {
    if (!interactable || text.empty()) return;
    size_t end = text.size() - 1;
    while (end > 0 && IsContinuation(static_cast<unsigned char>(text[end]))) --end;
    SetText(std::string_view(text).substr(0, end));
}

void InputField::Focus() {
    if (interactable) focused_ = true;
}

void InputField::EndEdit() {
    if (!focused_) return;
    focused_ = false;
    onEndEdit.Invoke(text);
}

void InputField::Draw(UiPainter& p) {
    const Rect& r = rect();
    p.FillRect(r, color, 6 * p.scale);
    p.StrokeRect(r, focused_ ? Color{0.16f, 0.55f, 0.95f, 1} : Color{0.3f, 0.3f, 0.35f, 1}, (focused_ ? 2.5f : 1.5f) * p.scale, 6 * p.scale);
    // A separate label draws the text itself; the box still shows the placeholder and the caret.
    const Text* label = textComponent.get();
    const Rect inner = label ? label->rect() : Rect{r.x + 10 * p.scale, r.y, r.width - 20 * p.scale, r.height};
    const float px = (label ? label->fontSize : fontSize) * p.scale;
    if (text.empty() && !focused_) {
        p.Text(inner, placeholder, px, Color{0.5f, 0.5f, 0.55f, 1});
        return;
    }
    if (!label) p.Text(inner, displayedText(), px, textColor);
    // Caret after the text, blinking twice a second.
    if (focused_ && int(world().time().unscaledTime * 2) % 2 == 0) {
        const float x = std::min(inner.xMax(), inner.x + p.TextWidth(text, px) + 2 * p.scale);
        p.Line({x, r.y + r.height * 0.2f}, {x, r.y + r.height * 0.8f}, textColor, 2 * p.scale);
    }
}

}  // namespace engine
