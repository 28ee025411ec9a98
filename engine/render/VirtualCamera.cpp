#include "engine/render/VirtualCamera.h"

#include "engine/core/World.h"
#include "engine/render/Camera.h"
#include "engine/core/ComponentList.h"

#include <cmath>

namespace engine {

ENGINE_COMPONENT(VirtualCamera);
ENGINE_COMPONENT(OrbitRig);
ENGINE_COMPONENT(CameraBrain);

namespace {
uint64_t nextSerial = 1;

// Heading of a transform about the vertical axis (deg), ignoring its pitch and roll.
float Heading(const Transform& t) {
    const Vector3 f = t.forward();
    if (std::abs(f.x) < 1e-6f && std::abs(f.z) < 1e-6f) return 0;
    return std::atan2(f.x, f.z) * math::Rad2Deg;
}
}  // namespace

VirtualCameraBase* VirtualCameraBase::live(World& world) {
    VirtualCameraBase* best = nullptr;
    for (VirtualCameraBase* v : ComponentList<VirtualCameraBase>::Of(world)) {
        if (!v->isActiveAndEnabled()) continue;
        if (!best || v->priority > best->priority || (v->priority == best->priority && v->serial_ > best->serial_))
            best = v;
    }
    return best;
}

void VirtualCameraBase::OnEnable() {
    serial_ = nextSerial++;
    ComponentList<VirtualCameraBase>::Add(world(), this);
}
void VirtualCameraBase::OnDisable() { ComponentList<VirtualCameraBase>::Remove(world(), this); }
void VirtualCameraBase::OnDestroy() { ComponentList<VirtualCameraBase>::Remove(world(), this); }

void VirtualCameraBase::AimAtLookAt(Vector3 offset) {
    Transform* target = LookAt.get();
    if (!target) return;
    const Vector3 dir = target->position() + offset - transform().position();
    if (dir.SqrMagnitude() > 1e-8f) transform().SetRotation(Quaternion::LookRotation(dir.Normalized()));
}

void VirtualCamera::UpdatePose(float dt) {
    if (Transform* target = Follow.get()) {
        const Vector3 wanted = target->position() + Quaternion::Euler(0, Heading(*target), 0) * followOffset;
        Vector3 p = wanted;
        if (placed_ && damping > 0 && dt > 0)
            p = math::SmoothDamp(transform().position(), wanted, velocity_, damping, dt);
        transform().SetPosition(p);
        placed_ = true;
    }
    AimAtLookAt(lookAtOffset);
}

Orbit OrbitRig::Blend(float y) const {
    if (orbits.empty()) return Orbit{};
    if (orbits.size() < 3) return orbits.front();
    y = math::Clamp01(y);
    const Orbit& top = orbits[0];
    const Orbit& mid = orbits[1];
    const Orbit& bottom = orbits[2];
    if (y >= 0.5f) {
        const float t = (y - 0.5f) * 2;
        return {math::Lerp(mid.height, top.height, t), math::Lerp(mid.radius, top.radius, t)};
    }
    const float t = y * 2;
    return {math::Lerp(bottom.height, mid.height, t), math::Lerp(bottom.radius, mid.radius, t)};
}

void OrbitRig::UpdatePose(float) {
    if (CameraBrain::readAxis) {
        if (!xAxisInput.empty()) xAxisValue = math::Repeat(xAxisValue + CameraBrain::readAxis(world(), xAxisInput) * xAxisSpeed, 360.0f);
        if (!yAxisInput.empty()) yAxisValue = math::Clamp01(yAxisValue - CameraBrain::readAxis(world(), yAxisInput) * yAxisSpeed);
    }
    Transform* target = Follow.get();
    if (!target) {
        AimAtLookAt(lookAtOffset);
        return;
    }
    const Orbit o = Blend(yAxisValue);
    const float heading = xAxisValue + (headingFollowsTarget ? Heading(*target) : 0.0f);
    const Vector3 offset = Quaternion::Euler(0, heading, 0) * Vector3{0, o.height, -o.radius};
    transform().SetPosition(target->position() + offset);
    if (LookAt) AimAtLookAt(lookAtOffset);
    else transform().SetRotation(Quaternion::LookRotation((-offset).Normalized()));
}

void CameraBrain::UpdateAll(World& world, float dt) {
    auto& brains = ComponentList<CameraBrain>::Of(world);
    if (brains.empty()) return;
    VirtualCameraBase* live = VirtualCameraBase::live(world);
    if (!live) return;
    live->UpdatePose(dt);
    const Vector3 p = live->transform().position();
    const Quaternion q = live->transform().rotation();
    for (CameraBrain* b : brains) {
        if (!b->isActiveAndEnabled()) continue;
        b->transform().SetPositionAndRotation(p, q);
        if (Camera* cam = b->GetComponent<Camera>()) cam->fieldOfView = live->fieldOfView;
    }
}

void CameraBrain::OnEnable() { ComponentList<CameraBrain>::Add(world(), this); }
void CameraBrain::OnDisable() { ComponentList<CameraBrain>::Remove(world(), this); }
void CameraBrain::OnDestroy() { ComponentList<CameraBrain>::Remove(world(), this); }

}  // namespace engine
