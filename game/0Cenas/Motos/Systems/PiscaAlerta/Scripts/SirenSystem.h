#pragma once
#include <cstdint>
#include <vector>

#include "engine/audio/AudioSource.h"
#include "engine/core/Ref.h"
#include "engine/net/NetworkedComponent.h"
#include "engine/net/Replicated.h"
#include "engine/render/MeshRenderer.h"
#include "engine/ui/Button.h"

// A siren: the owner's button switches it; while on, two lamps of the siren mesh flash in turn (0.4 s each) and
// one siren sound plays. Every copy flashes its own lamps and picks its own sound.
class SirenSystem : public engine::NetworkedComponent {
public:
    engine::Ref<engine::MeshRenderer> sirenMesh;                          ///< carries both lamps
    engine::Replicated<bool> sirenActive{this, "sirenActive", false};     ///< siren on
    int32_t siren1Index = 0, siren2Index = 1;                            ///< material indexes of the two lamps
    std::vector<engine::Ref<engine::AudioSource>> sirenSounds;            ///< the alternative sounds; at least one
    float time = 0;                                                       ///< seconds since the last flash step
    bool selectedSiren = false;                                           ///< next step lights lamp 2 when true
    engine::Ref<engine::Button> sirenBtn;                                 ///< the siren button on the owner's panel

    /// The siren button: switches the siren (owner only).
    void StartStopSiren();

    const char* TypeName() const override { return "SirenSystem"; }
    void OnStart() override;
    void OnFrame() override;

    static void Fields(engine::FieldList<SirenSystem>& f);

private:
    void ResetValues();
    void OnSirenChange(bool last, bool curr);
    void Lamp(int index, bool on);
};
