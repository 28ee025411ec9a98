/*
 * Starts a sound and a particle effect together when a "Ground" trigger is entered and stops both
 * on leaving or on being disabled. The isTouchingGround flag pairs each start with one stop.
 */
#include "game/Models/ColliderSound.h"

#include "engine/physics/Collider.h"

ENGINE_COMPONENT(ColliderSound);

void ColliderSound::Fields(engine::FieldList<ColliderSound>& f) {
    f("groundSound", &ColliderSound::groundSound);
    f("particleSystem", &ColliderSound::particleSystem);
    f("isTouchingGround", &ColliderSound::isTouchingGround);
}

void ColliderSound::OnStart() {
    audioSource = GetComponent<engine::AudioSource>();
    // Without an audio source the particles still work, since each effect is checked separately.
    if (!audioSource) return;
    audioSource->SetClip(groundSound);
    audioSource->playOnStart = false;
}

void ColliderSound::OnTriggerEnter(engine::Collider& other) {
    // Further ground colliders entered during contact do not restart the clip.
    if (!other.CompareTag("Ground") || isTouchingGround) return;
    if (audioSource) audioSource->Play();
    isTouchingGround = true;
    if (particleSystem) particleSystem->Play();
}

void ColliderSound::OnTriggerExit(engine::Collider& other) {
    if (!other.CompareTag("Ground") || !isTouchingGround) return;
    Leave();
}

void ColliderSound::OnDisable() {
    if (isTouchingGround) Leave();
}

void ColliderSound::Leave() {
    if (audioSource) audioSource->Stop();
    isTouchingGround = false;
    if (particleSystem) particleSystem->Stop();
}
