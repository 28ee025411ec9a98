#pragma once
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/ui/Button.h"

// A plain button that opens an address in the system browser.
class OpenLink : public engine::Component {
public:
    std::string linkToOpen;                 ///< http or https address
    engine::Ref<engine::Button> button;     ///< the button; empty = the one on this object

    void OnStart() override;
    void OpenTheLink();

    static void Fields(engine::FieldList<OpenLink>& f) {
        f("linkToOpen", &OpenLink::linkToOpen);
        f("button", &OpenLink::button);
    }
};
