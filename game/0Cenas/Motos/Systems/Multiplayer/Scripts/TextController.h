#pragma once
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/ui/Slider.h"

// Shows a slider's value in the text label on the same object (the hosting form's capacity).
class TextController : public engine::Component {
public:
    engine::Ref<engine::Slider> slider;   ///< the slider whose value is shown

    void OnFrame() override;
    /// A float in its shortest decimal form: 5 → "5", 0.25 → "0.25".
    static std::string Format(float value);

    static void Fields(engine::FieldList<TextController>& f) { f("slider", &TextController::slider); }
};
