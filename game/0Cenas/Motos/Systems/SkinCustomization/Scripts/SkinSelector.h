#pragma once
#include <memory>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/WorldLocal.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "game/0Cenas/Motos/Systems/SkinCustomization/Scripts/SkinCustomization.h"

// The skin editor on the menu's preview rider: steps through the customisations and stores the choice.
class SkinSelector : public engine::Component {
public:
    /// The preview rider's table as the content gives it; at start it moves into the shared table below.
    std::vector<SkinCustomization> customizations;
    /// The table of the editor that started last in this run (empty until one starts). It is shared, not copied,
    /// and outlives the menu scene, so a vehicle that starts in the world reads it safely.
    static inline engine::WorldLocal<std::shared_ptr<std::vector<SkinCustomization>>> Customizations;
    int32_t selected = 0;  ///< the customisation being edited

    // The editor's buttons (optional): previous/next customisation, piece and texture, save and reset.
    engine::Ref<engine::Button> prevCustomizationBtn, nextCustomizationBtn, prevClothBtn, nextClothBtn,
        prevTextureBtn, nextTextureBtn, saveBtn, resetBtn;
    engine::Ref<engine::Text> customizationLabel;  ///< shows the name of the customisation being edited

    void SelectCustomization(int index);
    void IterateClothes(int amount);
    void IterateTextures(int amount);
    void SaveAll();
    /// The table being edited (the shared one once started).
    std::vector<SkinCustomization>& table() { return table_ ? *table_ : customizations; }
    /// Every customisation back to the stored choice.
    void ResetAll();

    /// The stored keys of a customisation named n.
    static std::string ClothKey(const std::string& n) { return "cloth" + n; }
    static std::string TextureKey(const std::string& n, int piece) { return "texture" + n + std::to_string(piece); }

    void OnStart() override;
    static void Fields(engine::FieldList<SkinSelector>& f);

private:
    void ShowLabel();
    std::shared_ptr<std::vector<SkinCustomization>> table_;
};
