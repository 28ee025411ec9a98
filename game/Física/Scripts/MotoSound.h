#pragma once
#include "engine/audio/AudioMixer.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Component.h"
#include "engine/core/Curve.h"
#include "engine/core/Ref.h"

class MotoController;
class MotoAnimController;

// A pitch-bent engine: one looping audio source whose pitch and volume follow the gear, the position within the
// gear and the speed of its vehicle. Not networked; every peer computes it from what it knows of the vehicle.
class MotoSound : public engine::Component {
public:
    engine::Ref<engine::AudioSource> audioSource;     ///< the first audio source on this object; set at start
    engine::Ref<engine::AudioMixer> mixer;            ///< not read
    engine::Ref<MotoController> motoController;       ///< this object's vehicle; set at start
    engine::Curve engineRPM;                          ///< pitch offset by gear position (gear × 0.1 + ratio)
    float prevPitch = 1;                              ///< pitch at the end of the previous frame
    float EngineFlow = 5;                             ///< easing rate of pitch and volume, per second

    void OnStart() override;
    void OnFrame() override;

    static void Fields(engine::FieldList<MotoSound>& f);

private:
    engine::Ref<MotoAnimController> mac_;  // the vehicle's replicated speed, for a remote copy
};
