#include "game/Física/Scripts/MobileController0.h"

#include <cmath>

#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/prefs/Prefs.h"
#include "game/CanvasController.h"
#include "game/Física/Scripts/MotoController.h"
#include "game/Outros Scripts/PrefsKeys.h"

ENGINE_COMPONENT(MobileController0);

namespace {
float Clamp01(float x) { return x < 0 ? 0 : (x > 1 ? 1 : x); }
int Pressed(const engine::Ref<MobileButtonHandler>& b) { return b ? b->buttonPressed : 0; }
// Whether a button's mirrored keys are held (read directly: hidden buttons do not update themselves).
bool KeysHeld(engine::World& w, const engine::Ref<MobileButtonHandler>& b) {
    if (!b) return false;
    const engine::InputState& in = engine::Input::Of(w);
    return (b->buttonPress != 0 && in.GetKey(b->buttonPress)) || (b->buttonPressAlt != 0 && in.GetKey(b->buttonPressAlt));
}
void Show(engine::Component* c, bool on) {
    if (c) c->sceneObject().SetActive(on);
}
}  // namespace

// With a sensitivity of 1 and 0.02 s frames, an instruction of 1 adds 0.04 per frame and reaches 1
// after 0.5 s. Letting go with a gravity of 1 removes 0.02 per frame, so the way back takes 1 s.
// Raw mode skips the clamp and can return 2.
float MobileController0::MobileInput(int instruction, float& axis, float sensitivity, float gravity, bool isRaw) {
    const float raw = 2.0f * static_cast<float>(instruction);
    const float dt = world().time().deltaTime;
    if (isRaw) {
        axis = raw;
    } else if (raw != 0) {
        axis = std::clamp(axis + raw * sensitivity * dt, -1.0f, 1.0f);
    } else {
        // Falls back toward 0 and stops there; never crosses to the other side.
        const float magnitude = Clamp01(std::fabs(axis) - gravity * dt);
        axis = axis < 0 ? -magnitude : magnitude;
    }
    return axis;
}

void MobileController0::OnStart() {
    if (auto* canvas = world().FindObjectOfType<CanvasController>()) {
        forward = canvas->mtc.forward;
        backward = canvas->mtc.backward;
        left = canvas->mtc.left;
        right = canvas->mtc.right;
        wheelie = canvas->mtc.wheelie;
        joystick = canvas->mtc.joystick;
    } else {
        world().log().Error("MobileController0: no control canvas in the scene; the vehicle gets no touch input");
    }
    motoController = GetComponent<MotoController>();
    ApplyStoredModeOnce();
}

void MobileController0::ApplyStoredModeOnce() {
    // The stored mode is applied once the local vehicle is known, whichever start runs first.
    if (modeApplied_) return;
    MotoController* owner = MotoController::Owner->get();
    if (!owner) return;
    modeApplied_ = true;
    if (auto* target = owner->GetComponent<MobileController0>())
        target->ChangeControllerMode(world().prefs().GetInt(PrefsKeys::jm, PrefsKeys::jmDefault) == 1);
}

void MobileController0::ChangeControllerMode(bool mode) {
    isJoystick = mode;
    Show(joystick.get(), mode);
    Show(left.get(), !mode);
    Show(right.get(), !mode);
    Show(wheelie.get(), !mode);
    world().prefs().SetInt(PrefsKeys::jm, mode ? 1 : 0);
}

void MobileController0::OnFrame() {
    ApplyStoredModeOnce();
    MotoController* mc = motoController.get();
    // Only the rider's own vehicle takes this peer's buttons; a remote copy shows its owner's lean axis (until its
    // copy of this component is removed at the end of its first frame).
    if (!mc || (mc->IsSpawned() && !mc->IsOwner())) return;
    const float dt = world().time().deltaTime;
    if (isJoystick) {
        float h = joystick ? joystick->Horizontal() : 0.0f;
        float v = joystick ? joystick->Vertical() : 0.0f;
        if (!joystick || !joystick->isHeld()) {
            // On a desktop the steering and wheelie keys stand in for the stick while no pointer holds it.
            h = float(int(KeysHeld(world(), right)) - int(KeysHeld(world(), left)));
            if (KeysHeld(world(), wheelie)) v = -1;
        }
        const int throttle = Pressed(forward) + Pressed(backward);
        MobileInput(throttle, mc->customAccelerationAxis, 1, 1, false);
        mc->rawCustomAccelerationAxis = 2.0f * static_cast<float>(throttle);
        const float k = Clamp01(2.5f * dt);
        const float lean = mc->customLeanAxis.Value();
        mc->customLeanAxis = lean + (h - lean) * k;
        mc->customSteerAxis = mc->customSteerAxis + (h - mc->customSteerAxis) * k;
        mc->wheelieInput = v < -0.5f;
    } else {
        const int steer = Pressed(left) + Pressed(right);
        const int throttle = Pressed(forward) + Pressed(wheelie) + Pressed(backward);
        MobileInput(steer, mc->customSteerAxis, mc->steerControls.x, mc->steerControls.y, false);
        MobileInput(throttle, mc->customAccelerationAxis, 1, 1, false);
        float lean = mc->customLeanAxis.Value();
        MobileInput(steer, lean, mc->steerControls.x, mc->steerControls.y, false);
        mc->rawCustomAccelerationAxis = 2.0f * static_cast<float>(throttle);
        mc->wheelieInput = Pressed(wheelie) != 0;
        mc->customLeanAxis = lean;
    }
}
