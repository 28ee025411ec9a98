#pragma once
#include "engine/audio/AudioSource.h"
#include "engine/core/Ref.h"
#include "engine/net/NetworkedComponent.h"
#include "engine/net/Replicated.h"
#include "game/Física/Scripts/MobileButtonHandler.h"

class RagdollController;
class MotoAnimController;

// The vehicle's engine sound from four samples. The owner turns the throttle, wheelie and cut buttons into
// three replicated flags; every copy of the vehicle starts and stops its own samples from those flags, so each
// player hears the other riders' engines follow their throttle. Sits on a child object of the vehicle.
class AudioSystem : public engine::NetworkedComponent {
public:
    engine::Ref<engine::AudioSource> acelerando;  ///< accelerating
    engine::Ref<engine::AudioSource> reduzindo;   ///< slowing down; a bicycle's freewheel
    engine::Ref<engine::AudioSource> parado;      ///< idle
    engine::Ref<engine::AudioSource> corte;       ///< engine cut-off, while the cut button is held
    engine::Ref<MobileButtonHandler> forwardBtn;  ///< the canvas throttle button; set at start
    engine::Ref<MobileButtonHandler> corteBtn;    ///< the canvas cut button; set at start
    engine::Ref<MobileButtonHandler> wheelieBtn;  ///< the canvas wheelie button; set at start
    engine::Replicated<bool> isFPressed{this, "isFPressed", false};  ///< throttle held (forward or wheelie)
    engine::Replicated<bool> isCPressed{this, "isCPressed", false};  ///< cut held
    engine::Replicated<bool> temp{this, "temp", false};              ///< nothing but idle plays on the owner
    engine::Ref<RagdollController> rc;            ///< the rider's ragdoll; set at start
    engine::Ref<MotoAnimController> mac;          ///< source of the replicated speed (m/s); set at start
    bool isBike = false;                          ///< a bicycle: the freewheel ticks above 0.7 m/s

    /// Rolling speed (m/s) above which a bicycle's freewheel ticks while the throttle is released.
    static constexpr float freewheelSpeed = 0.7f;

    const char* TypeName() const override { return "AudioSystem"; }
    void OnStart() override;
    void OnFrame() override;

    static void Fields(engine::FieldList<AudioSystem>& f);

private:
    void ReadButtons();
    void PlaySamples();
};
