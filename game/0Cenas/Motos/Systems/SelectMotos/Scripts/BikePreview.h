#pragma once
#include "engine/core/Component.h"
#include <string>
#include <vector>

#include "engine/core/TemplateRef.h"

// A still, turning 3-D preview of a vehicle template for the menu: the template is built inside an inactive holder
// (so none of its riding, physics or network parts wake), its renderers are copied under this object at their
// poses, and the holder is removed.
class BikePreview : public engine::Component {
public:
    engine::TemplateRef vehicle;        ///< the real vehicle template
    float degreesPerSecond = 20;        ///< turn rate of the preview
    std::vector<std::string> leaveOut;  ///< children of the template (and what is below them) not shown

    void OnCreate() override;
    void OnFrame() override;

    static void Fields(engine::FieldList<BikePreview>& f) {
        f("vehicle", &BikePreview::vehicle);
        f("degreesPerSecond", &BikePreview::degreesPerSecond);
        f("leaveOut", &BikePreview::leaveOut);
    }

private:
    bool built_ = false;
};
