/*
 * Turns mouse movement into a smoothed local rotation of its object. Each frame after animation,
 * raw axes are eased and accumulated as yaw and pitch offsets from a base heading, which is
 * re-taken from the current pose when motion fades under autoRotate.
 */
#include "game/Física/Scripts/MotoPerfectMouseLook.h"

#include "engine/input/Input.h"

using namespace engine;

void MotoPerfectMouseLook::OnStart() {
    const Vector3 e = transform().localEulerAngles();
    targetDirection = {e.x, e.y};
}

void MotoPerfectMouseLook::OnAfterAnimation() {
    Look({Input::GetAxisRaw("Mouse X"), Input::GetAxisRaw("Mouse Y")});
}

void MotoPerfectMouseLook::Look(Vector2 raw) {
    const Quaternion base = Quaternion::Euler(targetDirection.x, targetDirection.y, 0);
    const Vector2 d{raw.x * sensitivity.x * smoothing.x, raw.y * sensitivity.y * smoothing.y};
    // With smoothing 3 and sensitivity 2, a raw 1 gives a target of 6 and a first step of 2.
    const float kx = math::Clamp01(1.0f / smoothing.x), ky = math::Clamp01(1.0f / smoothing.y);
    _smoothMouse.x += (d.x - _smoothMouse.x) * kx;
    _smoothMouse.y += (d.y - _smoothMouse.y) * ky;
    _mouseAbsolute.x += _smoothMouse.x;
    _mouseAbsolute.y += _smoothMouse.y;

    if (_smoothMouse.x * _smoothMouse.x + _smoothMouse.y * _smoothMouse.y < 1e-10f && autoRotate) {
        const Vector3 e = transform().localEulerAngles();
        targetDirection = {e.x, e.y};
        _mouseAbsolute = {0, 0};
        movement = false;
        return;
    }
    movement = true;
    // Limits are total arcs around targetDirection: 180 allows -90 to 90, while 360 or more leaves
    // the axis unbounded.
    if (clampInDegrees.x < 360) _mouseAbsolute.x = math::Clamp(_mouseAbsolute.x, -clampInDegrees.x * 0.5f, clampInDegrees.x * 0.5f);
    if (clampInDegrees.y < 360) _mouseAbsolute.y = math::Clamp(_mouseAbsolute.y, -clampInDegrees.y * 0.5f, clampInDegrees.y * 0.5f);

    transform().SetLocalRotation(Quaternion::AngleAxis(-_mouseAbsolute.y, base * Vector3::right()) * base);
    // Read after the pitch is written, so world up is expressed in the pitched frame the yaw
    // multiplies onto.
    const Vector3 up = transform().InverseTransformDirection(Vector3::up());
    transform().SetLocalRotation(transform().localRotation() * Quaternion::AngleAxis(_mouseAbsolute.x, up));
}

ENGINE_COMPONENT(MotoPerfectMouseLook);
