/*
 * Keeps the chosen index, its caption and the open list in step. Changes to the options or value
 * through these methods end in RefreshShownValue, which feeds the optional label. listRect
 * supplies the geometry for both hit testing and drawing the open list.
 */
#include "engine/ui/Dropdown.h"

namespace engine {

ENGINE_COMPONENT(Dropdown);

void Dropdown::ClearOptions() {
    options.clear();
    // Written directly rather than through SetValue, so onValueChanged stays silent.
    value = 0;
    expanded_ = false;
    RefreshShownValue();
}

void Dropdown::AddOptions(const std::vector<std::string>& more) {
    options.insert(options.end(), more.begin(), more.end());
    RefreshShownValue();
}

void Dropdown::SetValueWithoutNotify(int index) {
    // The empty case is separate because clamp would otherwise get an upper bound of -1, below its
    // lower bound.
    value = options.empty() ? 0 : std::clamp(index, 0, int(options.size()) - 1);
    RefreshShownValue();
}

void Dropdown::SetValue(int index) {
    const int before = value;
    SetValueWithoutNotify(index);
    if (value != before) onValueChanged.Invoke(value);
}

std::string Dropdown::captionTextValue() const {
    // value is a public field that can be set without clamping, so the range is checked here too.
    return value >= 0 && value < int(options.size()) ? options[size_t(value)] : std::string();
}

void Dropdown::RefreshShownValue() {
    if (Text* t = captionText.get()) t->text = captionTextValue();
}

Rect Dropdown::listRect() const {
    const Rect& r = rect();
    const float h = float(options.size()) * itemHeight * scale_;
    // Opens downwards unless that runs off the bottom of the screen.
    if (r.y - h >= 0) return Rect{r.x, r.y - h, r.width, h};
    return Rect{r.x, r.yMax(), r.width, h};
}

int Dropdown::ItemAt(Vector2 p) const {
    const Rect l = listRect();
    if (!expanded_ || !l.Contains(p) || options.empty()) return -1;
    // Rows count down from the top edge: 80 pixels below it with 36-pixel rows is 2.2, so index 2.
    // The clamp covers a point on the bottom edge, which would give options.size().
    const int fromTop = int((l.yMax() - p.y) / (itemHeight * scale_));
    return std::clamp(fromTop, 0, int(options.size()) - 1);
}

// Only toggles the list; it does not change value.
void Dropdown::OnPointerClick(const PointerEvent&) {
    if (expanded_) Hide();
    else Show();
}

void Dropdown::Draw(UiPainter& p) {
    const Rect& r = rect();
    p.FillRect(r, interactable ? color : color * Color{0.7f, 0.7f, 0.7f, 1}, 6 * p.scale);
    p.StrokeRect(r, Color{0.3f, 0.3f, 0.35f, 1}, 1.5f * p.scale, 6 * p.scale);
    // Skipped when a label is set, since that label already shows the caption.
    if (!captionText)
        p.Text(Rect{r.x + 10 * p.scale, r.y, r.width - 40 * p.scale, r.height}, captionTextValue(), fontSize * p.scale, textColor);
    // The arrow.
    const float s = 7 * p.scale;
    const Vector2 c{r.xMax() - 18 * p.scale, r.center().y};
    p.Line({c.x - s, c.y + s * 0.5f}, {c.x, c.y - s * 0.5f}, textColor, 2.5f * p.scale);
    p.Line({c.x, c.y - s * 0.5f}, {c.x + s, c.y + s * 0.5f}, textColor, 2.5f * p.scale);
}

void Dropdown::DrawOnTop(UiPainter& p) {
    if (!expanded_) return;
    const Rect l = listRect();
    p.FillRect(l, Color{0.97f, 0.97f, 0.98f, 1}, 4 * p.scale);
    p.StrokeRect(l, Color{0.3f, 0.3f, 0.35f, 1}, 1.5f * p.scale, 4 * p.scale);
    const float h = itemHeight * p.scale;
    for (size_t i = 0; i < options.size(); ++i) {
        // y grows upwards, so row i starts i + 1 heights below the top. Rows match ItemAt only
        // while p.scale equals scale_.
        const Rect row{l.x, l.yMax() - h * float(i + 1), l.width, h};
        if (int(i) == value) p.FillRect(row, Color{0.16f, 0.55f, 0.95f, 0.25f});
        p.Text(Rect{row.x + 10 * p.scale, row.y, row.width - 20 * p.scale, row.height}, options[i], fontSize * p.scale, textColor);
    }
}

}  // namespace engine
