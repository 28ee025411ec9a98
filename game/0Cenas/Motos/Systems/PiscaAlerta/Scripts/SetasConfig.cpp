/*
 * Gives two materials of one mesh an orange emission colour at start and switches each through its
 * emission keyword. TakeMaterials runs before each of these uses, so the stored pointers are fresh
 * for that call.
 */
#include "game/0Cenas/Motos/Systems/PiscaAlerta/Scripts/SetasConfig.h"

#include "game/0Cenas/Motos/Systems/PiscaAlerta/Scripts/LampEmission.h"

ENGINE_COMPONENT(SetasConfig);

void SetasConfig::Fields(engine::FieldList<SetasConfig>& f) {
    f("setaDireitaIndex", &SetasConfig::setaDireitaIndex);
    f("setaEsquerdaIndex", &SetasConfig::setaEsquerdaIndex);
}

void SetasConfig::TakeMaterials() {
    // The renderer is kept once found. Without one the pointers stay null, and both the colour
    // setup and the lamp switching skip null materials.
    if (!mr) mr = GetComponent<engine::MeshRenderer>();
    if (!mr) return;
    setaDireita = mr->material(setaDireitaIndex);
    setaEsquerda = mr->material(setaEsquerdaIndex);
}

void SetasConfig::OnStart() {
    TakeMaterials();
    // Orange beyond the 0..1 range, so the lit lamp glows.
    const engine::Color orange(255, 150, 0, 1);
    if (setaEsquerda) setaEsquerda->SetColor("_EmissionColor", orange);
    if (setaDireita) setaDireita->SetColor("_EmissionColor", orange);
}

void SetasConfig::SetaEsquerda(bool value) {
    TakeMaterials();
    SetLampEmission(setaEsquerda, value);
}

void SetasConfig::SetaDireita(bool value) {
    TakeMaterials();
    SetLampEmission(setaDireita, value);
}
