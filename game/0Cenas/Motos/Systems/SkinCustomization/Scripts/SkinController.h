#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/net/FixedText.h"
#include "engine/net/NetworkedComponent.h"
#include "engine/net/Replicated.h"
#include "game/0Cenas/Motos/Systems/SkinCustomization/Scripts/SkinCustomization.h"

// Dresses a vehicle's rider on every peer: the owner encodes the saved skin choice as four digits per
// customisation (piece, texture; two digits each) and every copy applies it to its own cloth objects.
class SkinController : public engine::NetworkedComponent {
public:
    std::vector<SkinCustomization> customizations;                             ///< this vehicle's own table
    engine::Replicated<engine::FixedText512> values{this, "values", engine::FixedText512{}};  ///< the choice
    std::vector<std::string> names;                                            ///< working list of the search
    std::set<std::string> objects;                                             ///< names still to be found
    std::map<std::string, engine::Ref<engine::SceneObject>> objectsFound;      ///< name → own cloth object

    /// The choice string of the stored preferences for this vehicle's table.
    std::string StoredChoice();
    /// Applies a choice string; a text that is not four digits per customisation is ignored.
    void OnChange(const std::string& last, const std::string& curr);

    const char* TypeName() const override { return "SkinController"; }
    void OnStart() override;
    void OnDestroy() override;
    static void Fields(engine::FieldList<SkinController>&) {}

private:
    int changeId_ = -1;
};
