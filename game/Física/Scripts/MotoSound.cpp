#include "game/Física/Scripts/MotoSound.h"

#include <algorithm>

#include "engine/core/World.h"
#include "game/Física/Scripts/MotoAnimController.h"
#include "game/Física/Scripts/MotoController.h"

ENGINE_COMPONENT(MotoSound);

void MotoSound::Fields(engine::FieldList<MotoSound>& f) {
    f("mixer", &MotoSound::mixer);
    f("engineRPM", &MotoSound::engineRPM);
    f("prevPitch", &MotoSound::prevPitch);
    f("EngineFlow", &MotoSound::EngineFlow);
}

void MotoSound::OnStart() {
    audioSource = GetComponent<engine::AudioSource>();
    // The vehicle this sound sits on: with several riders the first controller of the scene is somebody else's.
    motoController = GetComponentInParent<MotoController>(true);
    if (motoController) mac_ = motoController->GetComponentInChildren<MotoAnimController>(true);
}

void MotoSound::OnFrame() {
    engine::AudioSource* source = audioSource.get();
    MotoController* moto = motoController.get();
    if (!source || !moto) return;
    const float k = std::clamp(world().time().deltaTime * EngineFlow, 0.0f, 1.0f);
    float g = float(moto->engineSettings.currentGear);
    float r = moto->engineSettings.gearRatio;
    const float p = source->pitch;
    // The owner knows its throttle and body speed; a remote copy hears the replicated throttle flag and speed.
    bool throttle = moto->rawCustomAccelerationAxis > 0;
    float speed = moto->rb ? moto->rb->velocity().Magnitude() : 0.0f;
    if (!moto->IsOwner()) {
        throttle = moto->isAccelerating.Value();
        if (mac_) speed = mac_->speed.Value();
        // A remote copy runs no gearbox: its gear and the position within it follow from the replicated speed, as
        // the owner's own gearbox derives them.
        int32_t gear = 0;
        MotoController::GearAt(speed, moto->engineSettings.numOfGears, gear, r);
        g = float(gear);
    }
    if (throttle && !moto->isAirborne) {
        const float target = engineRPM.Evaluate(g * 0.1f + r) + 1 + speed * 0.05f;
        source->pitch = prevPitch + (target - prevPitch) * k;
        source->volume += (1 - source->volume) * k;
        prevPitch = source->pitch;
    } else if (moto->isAirborne) {
        source->pitch = p + (1.5f + g * 0.2f + engineRPM.Evaluate(1) - p) * k;
        source->volume += (0.5f - source->volume) * k;
    } else {
        source->pitch = p + (1 + g * 0.2f - p) * k;
        source->volume += (0.5f - source->volume) * k;
    }
}
