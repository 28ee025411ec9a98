#pragma once
#include <string>

#include "engine/core/FieldList.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"

/// One vehicle of the selector; its index in SelectMoto::bikes is the vehicle number the spawner uses.
struct Bike {
    engine::Ref<engine::SceneObject> bikeObj;   ///< the vehicle's preview in the menu
    bool needToUnlock = false;                  ///< must be unlocked before it can be selected
    bool isUnlocked = false;                    ///< unlocked; loaded from the stored preferences at start
    int PanelSelected = 0;                      ///< unlock panel (index into SubscribePanels) shown while locked
    std::string name;                           ///< shown under the preview

    bool locked() const { return needToUnlock && !isUnlocked; }

    static void Fields(engine::FieldList<Bike>& f) {
        f("bikeObj", &Bike::bikeObj);
        f("needToUnlock", &Bike::needToUnlock);
        f("PanelSelected", &Bike::PanelSelected);
        f("name", &Bike::name);
    }
};
