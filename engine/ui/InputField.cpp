/*
 * Holds a one-line UTF-8 edit buffer with a byte caret, and paints both. Typing and deleting build
 * a complete new string and hand it to Edit, which filters it through Limit, places the caret by
 * counting bytes from the end, updates the label and notifies if the text differs. SetText filters
 * too but leaves the caret at the end. Type and the two deletes check interactable, not focus;
 * focus decides whether an edit can end or submit and how the box is drawn.
 */
#include "engine/ui/InputField.h"

#include "engine/core/World.h"
#include "engine/ui/TextMetrics.h"

#include <algorithm>

namespace engine {

ENGINE_COMPONENT(InputField);

namespace {
// UTF-8 bytes after a character's first have the form 10xxxxxx, so stepping back over them reaches
// the character's start.
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

int InputField::CountCharacters(std::string_view s) {
    int n = 0;
    for (unsigned char c : s) n += IsContinuation(c) ? 0 : 1;
    return n;
}

// Copies whole sequences only, which lets the caret code step by character. Dropped characters
// don't count: with a limit of 3, "a\nbcd" gives "abc".
std::string InputField::Limit(std::string_view value) const {
    std::string out;
    int count = 0;
    for (size_t i = 0; i < value.size();) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        // The lead byte's high bits give the length: 0xC3 >> 5 is 6, so 2 bytes. Bytes that cannot
        // lead get 1 and fail the check below.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        if (i + len > value.size()) break;                      // a cut-off sequence at the end
        bool valid = len == 1 ? (c < 0x80) : true;
        for (size_t k = 1; k < len && valid; ++k) valid = IsContinuation(static_cast<unsigned char>(value[i + k]));
        const std::string_view ch = value.substr(i, len);
        // A broken sequence skips one byte, not its claimed length, so a good character after it
        // survives: C3 41 loses C3 and keeps "A".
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
    caret_ = text.size();
    Refresh();
}

void InputField::SetText(std::string_view value) {
    const std::string before = text;
    SetTextWithoutNotify(value);
    // Compared after filtering: setting "ab\n" over "ab" notifies nobody.
    if (text != before) onValueChanged.Invoke(text);
}

// Replaces the text keeping the caret `tail` bytes before the end (what follows the caret stays after it).
void InputField::Edit(std::string value, size_t tail) {
    const std::string before = text;
    text = Limit(value);
    // With "abXcd" and a tail of 2 the caret lands at 3, just after X. Text shorter than the tail
    // puts it at 0.
    caret_ = text.size() >= tail ? text.size() - tail : 0;
    while (caret_ > 0 && caret_ < text.size() && IsContinuation(static_cast<unsigned char>(text[caret_]))) --caret_;
    // The label is updated before listeners run, so they find it in step with the text.
    Refresh();
    if (text != before) onValueChanged.Invoke(text);
}

void InputField::Type(std::string_view utf8) {
    if (!interactable || utf8.empty()) return;
    caret_ = std::min(caret_, text.size());
    const std::string tail = text.substr(caret_);
    // Cut to the limit before the tail goes back on, so a full field drops the new text, not the old.
    std::string head = Limit(text.substr(0, caret_) + std::string(utf8));
    if (characterLimit > 0) {
        const int room = characterLimit - CountCharacters(tail);
        // Limit 5, "abcd" with the caret after b, typing "xyz": the tail "cd" leaves room for 3,
        // so "abxyz" shrinks to "abx" and the text becomes "abxcd". A tail over the limit makes
        // room negative; without the max the loop would go on with an empty head and size() - 1
        // would wrap around.
        while (CountCharacters(head) > std::max(room, 0)) {
            size_t end = head.size() - 1;
            while (end > 0 && IsContinuation(static_cast<unsigned char>(head[end]))) --end;
            head.resize(end);
        }
    }
    Edit(head + tail, tail.size());
}

void InputField::DeleteBack() {
    caret_ = std::min(caret_, text.size());
    if (!interactable || caret_ == 0) return;
    size_t start = caret_ - 1;
    while (start > 0 && IsContinuation(static_cast<unsigned char>(text[start]))) --start;
    // Bytes after the caret are unchanged by the removal, so they fix its new place: in "aéb" with
    // the caret at 3, start steps back to 1, the tail is 1, and "ab" gets its caret at 1.
    const size_t tail = text.size() - caret_;
    Edit(text.substr(0, start) + text.substr(caret_), tail);
}

void InputField::DeleteForward() {
    caret_ = std::min(caret_, text.size());
    if (!interactable || caret_ >= text.size()) return;
    const size_t next = caret_ + TextMetrics::CharLength(text, caret_);
    const size_t tail = text.size() - next;
    Edit(text.substr(0, caret_) + text.substr(next), tail);
}

void InputField::MoveCaret(int characters) {
    caret_ = std::min(caret_, text.size());
    // Only the loop matching the sign runs; steps left over at either end of the text are dropped.
    for (; characters > 0 && caret_ < text.size(); --characters) caret_ += TextMetrics::CharLength(text, caret_);
    for (; characters < 0 && caret_ > 0; ++characters) {
        --caret_;
        while (caret_ > 0 && IsContinuation(static_cast<unsigned char>(text[caret_]))) --caret_;
    }
}

void InputField::MoveCaretToEnd(bool end) { caret_ = end ? text.size() : 0; }

// The scroll is kept between calls and shifts only when the caret leaves the view. At width 102
// (room 100), a caret at the end of 130-wide text scrolls to 30; moving it to 50 keeps 30, moving
// it to 10 scrolls to 10.
float InputField::ScrollFor(float width, float size) {
    caret_ = std::min(caret_, text.size());
    const float caretX = TextMetrics::Width(std::string_view(text).substr(0, caret_), size);
    const float room = std::max(0.0f, width - 2);   // the caret's own width stays inside
    if (caretX - scroll_ > room) scroll_ = caretX - room;
    if (caretX < scroll_) scroll_ = caretX;
    // No blank gap at the right while the text could fill it.
    scroll_ = std::clamp(scroll_, 0.0f, std::max(0.0f, TextMetrics::Width(text, size) - room));
    return scroll_;
}

void InputField::Focus() {
    if (interactable) focused_ = true;
}

void InputField::EndEdit() {
    if (!focused_) return;
    // Cleared before notifying, so a listener that calls EndEdit again returns at once.
    focused_ = false;
    onEndEdit.Invoke(text);
}

void InputField::Submit() {
    if (!focused_) return;
    onSubmit.Invoke(text);
    // Checks focus again, so a listener that already ended the edit causes no second onEndEdit.
    EndEdit();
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
    // Scrolled sideways so the caret stays in the box.
    const float scroll = label ? 0 : ScrollFor(inner.width, px);
    if (!label) {
        p.PushClip(inner);
        // Starts `scroll` pixels left of the box and is widened to hold the whole text; the clip
        // hides what sticks out.
        p.Text(Rect{inner.x - scroll, inner.y, inner.width + scroll + TextMetrics::Width(text, px), inner.height},
               displayedText(), px, textColor);
        p.PopClip();
    }
    // The caret, blinking twice a second.
    if (focused_ && int(world().time().unscaledTime * 2) % 2 == 0) {
        const float caretX = TextMetrics::Width(std::string_view(text).substr(0, std::min(caret_, text.size())), px);
        // The min keeps the caret from being drawn past the right edge when a label's text, which
        // isn't scrolled here, is too wide.
        const float x = std::min(inner.xMax(), inner.x + caretX - scroll + 1 * p.scale);
        p.Line({x, r.y + r.height * 0.2f}, {x, r.y + r.height * 0.8f}, textColor, 2 * p.scale);
    }
}

}  // namespace engine
