/*
 * Picks one live virtual camera per World, lets it move its own object, then copies the resulting
 * pose and field of view onto the objects of the active brains. Control enters at
 * CameraBrain::UpdateAll, which updates the live camera once before any brain reads it. Cameras
 * and brains are found through per-World component lists that they join when enabled and leave
 * when disabled or destroyed. A brain remembers the camera it showed last; a change of that camera
 * starts a blend or a cut.
 */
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
// Grows with each enabling, so a larger serial means switched on later.
uint64_t nextSerial = 1;

// Heading of a transform about the vertical axis (deg), ignoring its pitch and roll.
float Heading(const Transform& t) {
    const Vector3 f = t.forward();
    // Looking straight up or down leaves no horizontal direction to measure, so the heading falls
    // back to 0.
    if (std::abs(f.x) < 1e-6f && std::abs(f.z) < 1e-6f) return 0;
    return std::atan2(f.x, f.z) * math::Rad2Deg;
}
}  // namespace

VirtualCameraBase* VirtualCameraBase::live(World& world) {
    VirtualCameraBase* best = nullptr;
    for (VirtualCameraBase* v : ComponentList<VirtualCameraBase>::Of(world)) {
        if (!v->isActiveAndEnabled()) continue;
        // Equal priorities are settled by serial, so the list order does not matter: of two
        // cameras at 10, serial 7 beats serial 4.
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
    // Within about 0.1 mm of the aim point there is no usable direction, so the old rotation
    // stays.
    if (dir.SqrMagnitude() > 1e-8f) transform().SetRotation(Quaternion::LookRotation(dir.Normalized()));
}

void VirtualCamera::UpdatePose(float dt) {
    if (Transform* target = Follow.get()) {
        const Vector3 wanted = target->position() + Quaternion::Euler(0, Heading(*target), 0) * followOffset;
        Vector3 p = wanted;
        // The first placement jumps straight to the wanted point; smoothing it would glide in from
        // wherever the object happened to stand.
        if (placed_ && damping > 0 && dt > 0)
            p = math::SmoothDamp(transform().position(), wanted, velocity_, damping, dt);
        transform().SetPosition(p);
        placed_ = true;
    }
    // Aims after the move, because the direction depends on the new position.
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
        // With the default orbits, y 0.75 gives t 0.5: height 3.5 and radius 2.375, halfway
        // between middle and top.
        const float t = (y - 0.5f) * 2;
        return {math::Lerp(mid.height, top.height, t), math::Lerp(mid.radius, top.radius, t)};
    }
    const float t = y * 2;
    return {math::Lerp(bottom.height, mid.height, t), math::Lerp(bottom.radius, mid.radius, t)};
}

void OrbitRig::UpdatePose(float) {
    if (CameraBrain::readAxis) {
        // Wraps at a full turn: 359 plus a step of 3 becomes 2.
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
    // The negative radius puts the camera behind the heading, and yaw alone is applied so the
    // target's pitch and roll do not swing it.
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
    for (CameraBrain* b : brains)
        if (b->isActiveAndEnabled()) b->Follow(*live, dt);
}

void CameraBrain::Follow(VirtualCameraBase& live, float dt) {
    Camera* cam = GetComponent<Camera>();
    if (live_.get() != &live) {
        const float blend = live.blendIn >= 0 ? live.blendIn : defaultBlend;
        if (live_ && blend > 0) {
            // Start from what is on screen now; the outgoing camera keeps moving unless a blend was under way.
            from_ = isBlending() ? Ref<VirtualCameraBase>() : live_;
            // The brain's own transform still holds what it wrote last, so the blend starts
            // without a jump even in the middle of another blend.
            fromPosition_ = transform().position();
            fromRotation_ = transform().rotation();
            fromFieldOfView_ = cam ? cam->fieldOfView : live_->fieldOfView;
            blendElapsed_ = 0;
            blendDuration_ = blend;
        } else {
            blendDuration_ = 0;
        }
        live_ = &live;
    }
    Vector3 p = live.transform().position();
    Quaternion q = live.transform().rotation();
    float fov = live.fieldOfView;
    if (blendDuration_ > 0) {
        VirtualCameraBase* from = from_.get();
        // An outgoing camera that was disabled or destroyed leaves the last recorded pose in
        // place, and the blend goes on from there.
        if (from && from != &live && from->isActiveAndEnabled()) {
            // UpdateAll moves the live camera only, so the outgoing one is moved here.
            from->UpdatePose(dt);
            fromPosition_ = from->transform().position();
            fromRotation_ = from->transform().rotation();
            fromFieldOfView_ = from->fieldOfView;
        }
        // Clamped to the duration so the last step lands on weight 1 exactly; a quarter of the way
        // through, the weight is about 0.16.
        blendElapsed_ = std::min(blendElapsed_ + std::max(dt, 0.0f), blendDuration_);
        const float t = blendElapsed_ / blendDuration_;
        const float w = t * t * (3 - 2 * t);  // eases in and out
        p = Vector3::Lerp(fromPosition_, p, w);
        q = Quaternion::Slerp(fromRotation_, q, w);
        fov = math::Lerp(fromFieldOfView_, fov, w);
        if (blendElapsed_ >= blendDuration_) {
            blendDuration_ = 0;
            from_ = nullptr;
        }
    }
    transform().SetPositionAndRotation(p, q);
    if (cam) cam->fieldOfView = fov;
}

void CameraBrain::OnEnable() {
    // Coming back on (after the first-person camera, say) is a cut to whatever is live then.
    live_ = nullptr;
    from_ = nullptr;
    blendDuration_ = 0;
    ComponentList<CameraBrain>::Add(world(), this);
}
void CameraBrain::OnDisable() { ComponentList<CameraBrain>::Remove(world(), this); }
void CameraBrain::OnDestroy() { ComponentList<CameraBrain>::Remove(world(), this); }

}  // namespace engine
