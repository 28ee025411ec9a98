/*
 * Turns the owner's buttons into replicated flags, then starts and stops the engine samples from
 * those flags on each copy of the vehicle. Each frame the owner reads its buttons before playing,
 * so its samples follow the new flags at once. The idle flag depends on which samples are already
 * playing, so it reflects the previous frame's result.
 */
#include "game/Física/Scripts/AudioSystem.h"

#include "engine/core/World.h"
#include "game/0Cenas/Motos/Systems/RagDoll/Scripts/RagdollController.h"
#include "game/CanvasController.h"
#include "game/Física/Scripts/MotoAnimController.h"

ENGINE_COMPONENT(AudioSystem);

void AudioSystem::Fields(engine::FieldList<AudioSystem>& f) {
    f("acelerando", &AudioSystem::acelerando);
    f("reduzindo", &AudioSystem::reduzindo);
    f("parado", &AudioSystem::parado);
    f("corte", &AudioSystem::corte);
    f("isBike", &AudioSystem::isBike);
}

namespace {
// A sample that is not set counts as silent, and starting or stopping it does nothing.
bool Playing(const engine::Ref<engine::AudioSource>& s) { return s && s->isPlaying(); }
void Play(const engine::Ref<engine::AudioSource>& s) {
    if (s) s->Play();
}
void Stop(const engine::Ref<engine::AudioSource>& s) {
    if (s) s->Stop();
}
}  // namespace

void AudioSystem::OnStart() {
    // The ragdoll and the speed source are searched for from the parent, since this component sits
    // on a child of the vehicle.
    if (engine::Transform* vehicle = transform().parent()) {
        rc = vehicle->sceneObject().GetComponentInChildren<RagdollController>(true);
        mac = vehicle->sceneObject().GetComponentInChildren<MotoAnimController>(true);
    }
    if (auto* canvas = world().FindObjectOfType<CanvasController>(true)) {
        forwardBtn = canvas->mtc.forward;
        corteBtn = canvas->mtc.corte;
        wheelieBtn = canvas->mtc.wheelie;
    }
}

void AudioSystem::OnFrame() {
    // Remote copies skip the buttons, which belong to the local player's canvas, and use the flags
    // they receive.
    if (IsOwner()) ReadButtons();
    PlaySamples();
}

// A button counts as held at exactly 1 and as released at exactly 0.
void AudioSystem::ReadButtons() {
    const int forward = forwardBtn ? forwardBtn->buttonPressed : 0;
    const int wheelie = wheelieBtn ? wheelieBtn->buttonPressed : 0;
    const int cut = corteBtn ? corteBtn->buttonPressed : 0;
    if (forward == 1)
        isFPressed = true;
    else if (wheelie == 1 && !isFPressed)
        isFPressed = true;
    else if (forward == 0 && wheelie == 0 && isFPressed)
        isFPressed = false;

    if (cut == 1 && !isCPressed)
        isCPressed = true;
    else if (cut == 0 && isCPressed)
        isCPressed = false;

    // Idle waits for the other three samples: after the throttle is released, the slow-down sample
    // has to end first.
    const bool engineSounds = Playing(corte) || Playing(acelerando) || Playing(reduzindo);
    if (!engineSounds)
        temp = true;
    else if (temp)
        temp = false;
}

void AudioSystem::PlaySamples() {
    const float speed = mac ? mac->speed.Value() : 0.0f;
    if (isBike) {
        // At 3 m/s with the throttle released the freewheel loops; at 0.7 m/s or less it stops.
        // With the throttle held at 3 m/s neither branch runs, and the throttle code below
        // silences it.
        if (!isFPressed && speed > freewheelSpeed) {
            if (reduzindo && !reduzindo->isPlaying()) reduzindo->Play();
            if (reduzindo) reduzindo->loop = true;
        } else if (speed <= freewheelSpeed) {
            if (Playing(reduzindo)) reduzindo->Stop();
            if (reduzindo) reduzindo->loop = false;
        }
    }

    // Returning here keeps the code below from restarting samples while the rider is down.
    if (rc && rc->IsRagdollActive()) {
        Stop(acelerando);
        Stop(parado);
        Stop(reduzindo);
        Stop(corte);
        return;
    }

    // A held cut blocks the throttle sample, which would otherwise restart right after the cut
    // stopped it.
    if (isFPressed && !Playing(acelerando) && !isCPressed) {
        Stop(reduzindo);
        Play(acelerando);
    } else if (!isFPressed && Playing(acelerando)) {
        Play(reduzindo);
        Stop(acelerando);
    }

    // Also true when the cut sample has run out, so it starts again for as long as the button is
    // held.
    if (isCPressed && !Playing(corte)) {
        Play(corte);
        Stop(acelerando);
        Stop(reduzindo);
        Stop(parado);
    } else if (!isCPressed && Playing(corte)) {
        // With the throttle still held, acceleration resumes as soon as the cut is released.
        if (isFPressed) Play(acelerando);
        Stop(corte);
    }

    if (temp && !Playing(parado))
        Play(parado);
    else if (!temp && Playing(parado))
        Stop(parado);
}
