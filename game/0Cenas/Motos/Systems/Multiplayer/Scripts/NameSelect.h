#pragma once
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"

// The name screen: shows the stored player name and stores a new one of 2 to 32 characters.
class NameSelect : public engine::Component {
public:
    engine::Ref<engine::InputField> name;       ///< the name input
    engine::Ref<engine::SceneObject> warning;   ///< shown when the name is refused
    engine::Ref<engine::Button> SaveBtn;        ///< the confirm button (calls SaveName)

    void OnStart() override;
    /// Stores the typed name when it has 2 to 32 characters (UTF-16 units, spaces included); else shows warning.
    void SaveName();

    static void Fields(engine::FieldList<NameSelect>& f);
};
