/*
 * Flashes two lamps in turn and plays a sound while a replicated flag is on. The owner's button
 * flips the flag; the change callback starts or stops the sound, and OnFrame steps the lamps on
 * each copy from its own timer.
 */
#include "game/0Cenas/Motos/Systems/PiscaAlerta/Scripts/SirenSystem.h"

#include "engine/core/World.h"
#include "game/0Cenas/Motos/Systems/PiscaAlerta/Scripts/LampEmission.h"

ENGINE_COMPONENT(SirenSystem);

void SirenSystem::Fields(engine::FieldList<SirenSystem>& f) {
    f("sirenMesh", &SirenSystem::sirenMesh);
    f("siren1Index", &SirenSystem::siren1Index);
    f("siren2Index", &SirenSystem::siren2Index);
    f("sirenSounds", &SirenSystem::sirenSounds);
    f("sirenBtn", &SirenSystem::sirenBtn);
}

void SirenSystem::OnStart() {
    for (int index : {siren1Index, siren2Index})
        if (engine::Material* m = sirenMesh ? sirenMesh->material(index) : nullptr)
            m->SetColor("_EmissionColor", engine::Color(1, 0, 0, 1));
    ResetValues();
    sirenActive.OnValueChanged([this](bool last, bool curr) { OnSirenChange(last, curr); });
    if (IsOwner() && sirenBtn) sirenBtn->onClick.AddListener([this] { StartStopSiren(); });
}

void SirenSystem::StartStopSiren() {
    if (!IsOwner()) return;
    sirenActive = !sirenActive.Value();
}

void SirenSystem::Lamp(int index, bool on) {
    SetLampEmission(sirenMesh ? sirenMesh->material(index) : nullptr, on);
}

void SirenSystem::ResetValues() {
    Lamp(siren1Index, false);
    Lamp(siren2Index, false);
    // The timer restarts but selectedSiren is kept, so the next run begins with the lamp whose
    // turn it was.
    time = 0;
}

void SirenSystem::OnFrame() {
    // Read every frame, so a copy that starts while the siren is on flashes too (but stays silent until a change).
    if (!sirenActive.Value()) return;
    time += world().time().deltaTime;
    if (time < 0.4f) return;
    // With selectedSiren false lamp 1 lights and lamp 2 darkens; the flip below swaps them at the
    // next step, 0.4 s or slightly more later.
    Lamp(siren1Index, !selectedSiren);
    Lamp(siren2Index, selectedSiren);
    selectedSiren = !selectedSiren;
    time = 0;
}

void SirenSystem::OnSirenChange(bool, bool curr) {
    if (curr) {
        if (sirenSounds.empty()) return;
        const int pick = world().random().Range(0, int(sirenSounds.size()));
        if (auto& s = sirenSounds[size_t(pick)]) s->Play();
        return;
    }
    // The picked sound is not remembered, so all of them are stopped.
    for (auto& s : sirenSounds)
        if (s) s->Stop();
    ResetValues();
}
