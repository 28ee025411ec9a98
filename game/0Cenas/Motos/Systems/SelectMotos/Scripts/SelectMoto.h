#pragma once
#include <string>
#include <vector>

#include "Bike.h"
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"

// The vehicle selector of the menu: pages through the vehicles with wrap-around, shows the preview of the one
// shown, offers its unlock panel while it is locked, stores the confirmed choice, and starts offline play.
class SelectMoto : public engine::Component {
public:
    std::vector<Bike> bikes;                                ///< in vehicle-number order
    int SelectedIndexBike = 0;                              ///< the vehicle shown
    std::vector<engine::Ref<engine::SceneObject>> SubscribePanels;  ///< the unlock panels
    engine::Ref<engine::SceneObject> SelectBtn;             ///< object with the select button
    engine::Ref<engine::Button> PreviousBtn;                ///< MoveIndex(-1)
    engine::Ref<engine::Button> NextBtn;                    ///< MoveIndex(+1)
    engine::Ref<engine::Button> PlayBtn;                    ///< PlayGame
    engine::Ref<engine::Text> BikeName;                     ///< name of the vehicle shown
    engine::Ref<engine::SceneObject> SelectedMark;          ///< shown while the vehicle shown is the chosen one

    void OnStart() override;

    /// Shows the vehicle `amount` places on (wrapping around at both ends).
    void MoveIndex(int amount);
    /// Stores the vehicle shown as the one to ride.
    void MotoSelect();
    /// Plays alone on a local host.
    void PlayGame();
    /// Unlocks the vehicle shown for good, then opens link in the system browser.
    void UnlockMoto(const std::string& link);

    static void Fields(engine::FieldList<SelectMoto>& f);

private:
    void ShowChosenMark();
};
