/*
 * Runs the blinking signals and the brake lamps from four replicated flags. A toggle flips one of
 * the three blink flags and clears the other two; OnFrame then counts time on each copy and calls
 * BlinkStep whenever a half-period has passed, while the change callbacks darken the lamps when a
 * flag drops. The brake light does not blink: the owner writes its flag every frame and
 * OnLuzDeFreio switches the emission on a change.
 */
#include "game/0Cenas/Motos/Systems/PiscaAlerta/Scripts/PiscaAlertaSetasSystem.h"

#include "engine/core/World.h"
#include "game/0Cenas/Motos/Systems/PiscaAlerta/Scripts/LampEmission.h"
#include "game/Física/Scripts/MobileController0.h"
#include "game/Física/Scripts/MotoStatus.h"

ENGINE_COMPONENT(PiscaAlertaSetasSystem);

void PiscaAlertaSetasSystem::Fields(engine::FieldList<PiscaAlertaSetasSystem>& f) {
    f("TraseiraMesh", &PiscaAlertaSetasSystem::TraseiraMesh);
    f("SetaDireita", &PiscaAlertaSetasSystem::SetaDireita);
    f("SetaEsquerda", &PiscaAlertaSetasSystem::SetaEsquerda);
    f("PiscaAlerta", &PiscaAlertaSetasSystem::PiscaAlerta);
    f("setasConfig", &PiscaAlertaSetasSystem::setasConfig);
}

namespace {
const engine::Color kWhite(1, 1, 1, 1);
const engine::Color kRed(1, 0, 0, 1);
// Components above 1 saturate: the arrows show full red and green, an amber.
const engine::Color kArrow(255, 150, 0, 1);
}  // namespace

void PiscaAlertaSetasSystem::OnStart() {
    // Only the owner reads the controls, so other copies leave mb null.
    if (IsOwner()) mb = GetComponentInParent<MobileController0>(true);
    mt = GetComponentInParent<MotoStatus>(true);
    for (Traseira& t : TraseiraMesh) {
        if (t.luzDeFreioIndex == -1 || !t.mesh) continue;
        if (engine::Material* m = t.mesh->material(t.luzDeFreioIndex)) m->SetColor("_EmissionColor", kRed);
    }
    luzDeFreio.OnValueChanged([this](bool last, bool curr) { OnLuzDeFreio(last, curr); });
    // Starts the brake lamps dark, whatever emission state their materials came with.
    OnLuzDeFreio(false, false);
    for (engine::Replicated<bool>* state : {&piscaAlerta, &left, &right})
        state->OnValueChanged([this](bool last, bool curr) { OnChangeAny(last, curr); });
}

bool PiscaAlertaSetasSystem::ThrownOff() const { return mt && mt->dislodged.Value(); }

void PiscaAlertaSetasSystem::ActivateSetaEsquerda() { Toggle(left); }
void PiscaAlertaSetasSystem::ActivateSetaDireita() { Toggle(right); }
void PiscaAlertaSetasSystem::ActivatePiscaAlerta() { Toggle(piscaAlerta); }

// The argument must be one of the three blink flags, since the others are told apart by address.
// With left on, choosing right sets right and clears left; choosing right again leaves all three
// off.
void PiscaAlertaSetasSystem::Toggle(engine::Replicated<bool>& chosen) {
    if (ThrownOff()) return;
    chosen = !chosen.Value();
    for (engine::Replicated<bool>* other : {&piscaAlerta, &left, &right})
        if (other != &chosen) *other = false;
    // With time at 0 and Switch true, this copy's first lit step comes a full half-period after
    // the press.
    time = 0;
    Switch = true;
    Reset();
}

void PiscaAlertaSetasSystem::Tint(const engine::Ref<engine::Image>& icon, engine::Color c) {
    if (IsOwner() && icon) icon->color = c;
}

void PiscaAlertaSetasSystem::Reset() {
    Tint(PiscaAlerta, kWhite);
    Tint(SetaEsquerda, kWhite);
    Tint(SetaDireita, kWhite);
    for (auto& lamp : setasConfig) {
        if (!lamp || !lamp->sceneObject().activeInHierarchy()) continue;
        lamp->Left(false);
        lamp->Right(false);
    }
}

void PiscaAlertaSetasSystem::BlinkStep(bool lit, bool leftLamp, bool rightLamp) {
    // Only the hazard block passes both lamps, so this icon stays untouched by a single signal,
    // while hazard lights tint the two arrow icons as well.
    if (leftLamp && rightLamp) Tint(PiscaAlerta, lit ? kRed : kWhite);
    if (leftLamp) Tint(SetaEsquerda, lit ? kArrow : kWhite);
    if (rightLamp) Tint(SetaDireita, lit ? kArrow : kWhite);
    // Lamps on pieces that are not shown are left alone; they join at the next step once shown.
    for (auto& lamp : setasConfig) {
        if (!lamp || !lamp->sceneObject().activeInHierarchy()) continue;
        if (rightLamp) lamp->Right(lit);
        if (leftLamp) lamp->Left(lit);
    }
}

void PiscaAlertaSetasSystem::OnFrame() {
    const float dt = world().time().deltaTime;
    const struct { bool on, leftLamp, rightLamp; } blocks[] = {
        {piscaAlerta.Value(), true, true}, {left.Value(), true, false}, {right.Value(), false, true}};
    // The blocks share time and Switch, which relies on at most one flag being on; two at once
    // would each add dt and take turns with the same Switch.
    for (const auto& b : blocks) {
        if (!b.on) continue;
        time += dt;
        if (time < frequency) continue;
        BlinkStep(Switch, b.leftLamp, b.rightLamp);
        // The overshoot is dropped rather than carried over: with frames of 0.15 s the step comes
        // at 0.45 s.
        time = 0;
        Switch = !Switch;
    }
    if (IsOwner()) {
        // Missing controls or a missing backward button count as not braking.
        const bool braking = mb && mb->backward && mb->backward->buttonPressed == -1;
        luzDeFreio = braking;
    }
}

void PiscaAlertaSetasSystem::OnChangeAny(bool, bool curr) {
    // Changing from left to right clears left, which triggers this reset; a flag turning on leaves
    // the lighting to OnFrame.
    if (!curr) Reset();
}

void PiscaAlertaSetasSystem::OnLuzDeFreio(bool, bool curr) {
    for (Traseira& t : TraseiraMesh) EnableDisableEmission(curr, t.luzDeFreioIndex, t.mesh.get());
}

void PiscaAlertaSetasSystem::EnableDisableEmission(bool enable, int index, engine::MeshRenderer* renderer) {
    if (index == -1 || !renderer) return;
    SetLampEmission(renderer->material(index), enable);
}
