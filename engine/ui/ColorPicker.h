#pragma once
#include "engine/ui/PointerHandler.h"
#include "engine/ui/UiEvent.h"
#include "engine/ui/Widget.h"

namespace engine {

// Picks a colour: a saturation/brightness field (left) and a hue bar (right), with a swatch of the result.
// Dragging in either changes the colour at once. It shows startingColor when it starts.
class ColorPicker : public Widget, public PointerHandler {
public:
    Color startingColor = Color::white();   ///< colour shown when the picker starts
    UiEvent<Color> onColorChanged;          ///< new colour after a drag or SetColor

    Color color() const { return current_; }
    /// Sets the colour, notifying listeners when it changes.
    void SetColor(Color c);
    void SetColorWithoutNotify(Color c);

    void OnStart() override { SetColorWithoutNotify(startingColor); }
    void OnPointerDown(const PointerEvent& e) override;
    bool OnDrag(const PointerEvent& e) override;
    void Draw(UiPainter& p) override;

    static void Fields(FieldList<ColorPicker>& f) {
        f.Base<Widget>();
        f("startingColor", &ColorPicker::startingColor);
    }

    static Color FromHsv(float h, float s, float v, float a = 1);
    static void ToHsv(Color c, float& h, float& s, float& v);

private:
    Rect Field() const;
    Rect HueBar() const;
    void Pick(Vector2 p, bool start);
    Color current_ = Color::white();
    float h_ = 0, s_ = 0, v_ = 1;
    int dragging_ = 0;   // 1 field, 2 hue bar
};

}  // namespace engine
