/*
 * Picks the camera through which a world is seen and heard, and turns a camera's pose into view
 * and projection matrices and screen positions. Enabled cameras join a per-world list with a
 * rising serial, and current() scans that list at each call.
 */
#include "engine/render/Camera.h"

#include "engine/core/ComponentList.h"
#include "engine/core/ListenerPose.h"
#include "engine/core/World.h"

namespace engine {

ENGINE_COMPONENT(Camera);

namespace {
uint64_t nextSerial = 1;

// Sound is heard from the current camera.
[[maybe_unused]] const bool listenerInstalled = [] {
    // The lambda looks the camera up anew on each query, so a camera switch needs no second
    // registration.
    SetListenerPoseSource([](World& world) -> std::optional<ListenerPose> {
        Camera* cam = Camera::current(world);
        if (!cam) return std::nullopt;
        const Transform& t = cam->transform();
        return ListenerPose{t.position(), t.forward(), t.up()};
    });
    return true;
}();
}  // namespace

Camera* Camera::current(World& world) {
    Camera* best = nullptr;
    for (Camera* c : ComponentList<Camera>::Of(world)) {
        if (!c->isActiveAndEnabled()) continue;
        // Depth decides first, then the later serial: depths 0, 5, 5 with serials 3, 1, 2 pick the
        // third camera.
        if (!best || c->depth > best->depth || (c->depth == best->depth && c->serial_ > best->serial_)) best = c;
    }
    return best;
}

Camera* Camera::main() {
    World* w = World::Current();
    return w ? current(*w) : nullptr;
}

Matrix4 Camera::viewMatrix() const {
    const Transform& t = transform();
    return Matrix4::View(t.position(), t.right(), t.up(), t.forward());
}

Matrix4 Camera::projectionMatrix(float aspect) const {
    return Matrix4::Perspective(fieldOfView, aspect > 0 ? aspect : 1.0f, nearClipPlane, farClipPlane);
}

Vector3 Camera::WorldToScreenPoint(Vector3 p, float w, float h) const {
    const Matrix4 vp = projectionMatrix(w / h) * viewMatrix();
    const Vector4 clip = vp.Multiply(Vector4{p.x, p.y, p.z, 1});
    const float depthAlong = Vector3::Dot(p - transform().position(), transform().forward());
    // Dividing by a w this close to zero would blow up, so only the depth is meaningful here.
    if (std::abs(clip.w) < 1e-6f) return {0, 0, depthAlong};
    // Clip x = y = 0 on an 800 × 600 screen gives (400, 300); y is negated because pixels count
    // downwards.
    return {(clip.x / clip.w * 0.5f + 0.5f) * w, (0.5f - clip.y / clip.w * 0.5f) * h, depthAlong};
}

void Camera::OnEnable() {
    serial_ = nextSerial++;
    ComponentList<Camera>::Add(world(), this);
}
void Camera::OnDisable() { ComponentList<Camera>::Remove(world(), this); }
void Camera::OnDestroy() { ComponentList<Camera>::Remove(world(), this); }

}  // namespace engine
