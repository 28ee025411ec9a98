#pragma once
#include "engine/ui/PointerHandler.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiEvent.h"
#include "engine/ui/Widget.h"

#include <string>
#include <vector>

namespace engine {

// A box showing the chosen option; a click opens the list of options over everything else, a click on an
// option chooses it and closes the list, a click anywhere else just closes it. The caption is drawn in the box,
// and also written into `captionText` when set.
class Dropdown : public Widget, public PointerHandler {
public:
    std::vector<std::string> options;     ///< entries, in order
    int value = 0;                        ///< index of the chosen entry
    Ref<Text> captionText;                ///< optional label that shows the chosen entry
    float itemHeight = 36;                ///< list row height (canvas units)
    float fontSize = 22;                  ///< caption and list text size (canvas units)
    bool interactable = true;
    Color textColor{0.1f, 0.1f, 0.12f, 1};
    UiEvent<int> onValueChanged;          ///< new index, after a choice or SetValue

    /// Removes every entry; the choice goes back to the first entry (without notifying).
    void ClearOptions();
    void AddOptions(const std::vector<std::string>& more);
    /// Chooses an entry (clamped to the list), notifying listeners when it changes.
    void SetValue(int index);
    void SetValueWithoutNotify(int index);
    /// The chosen entry's text ("" when there are no entries).
    std::string captionTextValue() const;
    /// Writes the chosen entry into captionText.
    void RefreshShownValue();
    bool isExpanded() const { return expanded_; }
    void Show() { if (interactable && !options.empty()) expanded_ = true; }
    void Hide() { expanded_ = false; }

    /// The open list's rectangle on screen.
    Rect listRect() const;
    /// The entry under a screen point of the open list, or −1.
    int ItemAt(Vector2 p) const;

    void OnPointerClick(const PointerEvent&) override;
    void OnStart() override { RefreshShownValue(); }
    void OnDisable() override { expanded_ = false; }
    void Draw(UiPainter& p) override;
    void DrawOnTop(UiPainter& p) override;

    static void Fields(FieldList<Dropdown>& f) {
        f.Base<Widget>();
        f("options", &Dropdown::options);
        f("value", &Dropdown::value);
        f("captionText", &Dropdown::captionText);
        f("itemHeight", &Dropdown::itemHeight);
        f("fontSize", &Dropdown::fontSize);
        f("interactable", &Dropdown::interactable);
        f("textColor", &Dropdown::textColor);
    }

private:
    friend class UiSystem;
    bool expanded_ = false;
    float scale_ = 1;
};

}  // namespace engine
