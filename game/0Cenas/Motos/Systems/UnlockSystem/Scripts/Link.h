#pragma once
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/ui/Button.h"

// The unlock button of an unlock panel: unlocks the vehicle shown and opens the panel's link.
class Link : public engine::Component {
public:
    std::string LinkToOpen;                 ///< the address opened on unlock (http or https)
    engine::Ref<engine::Button> button;     ///< the button; empty = the one on this object

    void OnStart() override;
    void UnlockMoto();

    static void Fields(engine::FieldList<Link>& f) {
        f("LinkToOpen", &Link::LinkToOpen);
        f("button", &Link::button);
    }
};
