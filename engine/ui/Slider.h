#pragma once
#include "engine/ui/PointerHandler.h"
#include "engine/ui/UiEvent.h"
#include "engine/ui/Widget.h"

namespace engine {

// A horizontal slider from minValue (left) to maxValue (right); pressing or dragging moves the value.
class Slider : public Widget, public PointerHandler {
public:
    float minValue = 0;
    float maxValue = 1;
    float value = 0;                  ///< current value, kept within the range
    bool wholeNumbers = false;        ///< round to integers
    bool interactable = true;
    Color fillColor{0.16f, 0.55f, 0.95f, 1};
    UiEvent<float> onValueChanged;    ///< new value, after a drag or SetValue

    /// Sets the value (clamped, rounded if whole numbers), notifying listeners when it changes.
    void SetValue(float v);
    void SetValueWithoutNotify(float v);
    /// Value position in 0..1.
    float normalizedValue() const;

    void OnPointerDown(const PointerEvent& e) override;
    bool OnDrag(const PointerEvent& e) override;
    void Draw(UiPainter& p) override;

    static void Fields(FieldList<Slider>& f) {
        f.Base<Widget>();
        f("minValue", &Slider::minValue);
        f("maxValue", &Slider::maxValue);
        f("value", &Slider::value);
        f("wholeNumbers", &Slider::wholeNumbers);
        f("interactable", &Slider::interactable);
        f("fillColor", &Slider::fillColor);
    }

private:
    float Constrain(float v) const;
    void SetFromPointer(Vector2 p);
};

}  // namespace engine
