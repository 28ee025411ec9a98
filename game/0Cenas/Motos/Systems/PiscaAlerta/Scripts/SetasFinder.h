#pragma once
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/ui/Button.h"

class PiscaAlertaSetasSystem;

// The signal buttons' target on the vehicle's own control panel (a direct child of the vehicle): forwards each
// button to every signal system of the vehicle.
class SetasFinder : public engine::Component {
public:
    std::vector<engine::Ref<PiscaAlertaSetasSystem>> systems;  ///< found at start under the parent object
    engine::Ref<engine::Button> setaEsquerdaBtn;               ///< the left-signal button
    engine::Ref<engine::Button> setaDireitaBtn;                ///< the right-signal button
    engine::Ref<engine::Button> piscaAlertaBtn;                ///< the hazard button

    void SetaEsquerda();
    void SetaDireita();
    void PiscaAlerta();

    void OnStart() override;

    static void Fields(engine::FieldList<SetasFinder>& f);
};
