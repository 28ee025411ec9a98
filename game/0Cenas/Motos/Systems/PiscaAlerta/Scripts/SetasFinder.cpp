/*
 * Collects the signal systems below the parent object at start and passes each button press on to
 * all of them. It keeps no signal state itself: the systems flip their own flags and ignore a
 * press while the rider is thrown off.
 */
#include "game/0Cenas/Motos/Systems/PiscaAlerta/Scripts/SetasFinder.h"

#include "game/0Cenas/Motos/Systems/PiscaAlerta/Scripts/PiscaAlertaSetasSystem.h"

ENGINE_COMPONENT(SetasFinder);

void SetasFinder::Fields(engine::FieldList<SetasFinder>& f) {
    f("setaEsquerdaBtn", &SetasFinder::setaEsquerdaBtn);
    f("setaDireitaBtn", &SetasFinder::setaDireitaBtn);
    f("piscaAlertaBtn", &SetasFinder::piscaAlertaBtn);
}

void SetasFinder::OnStart() {
    systems.clear();
    // The search starts at the parent, so the panel has to sit directly under the vehicle; without
    // a parent the list stays empty and presses do nothing.
    if (engine::Transform* vehicle = transform().parent())
        for (PiscaAlertaSetasSystem* s : vehicle->sceneObject().GetComponentsInChildren<PiscaAlertaSetasSystem>())
            systems.emplace_back(s);
    if (setaEsquerdaBtn) setaEsquerdaBtn->onClick.AddListener([this] { SetaEsquerda(); });
    if (setaDireitaBtn) setaDireitaBtn->onClick.AddListener([this] { SetaDireita(); });
    if (piscaAlertaBtn) piscaAlertaBtn->onClick.AddListener([this] { PiscaAlerta(); });
}

void SetasFinder::SetaEsquerda() {
    for (auto& s : systems)
        if (s) s->ActivateSetaEsquerda();
}

void SetasFinder::SetaDireita() {
    for (auto& s : systems)
        if (s) s->ActivateSetaDireita();
}

void SetasFinder::PiscaAlerta() {
    for (auto& s : systems)
        if (s) s->ActivatePiscaAlerta();
}
