#include "engine/physics/Collider.h"

// Bullet's inline box code, instantiated in this file by Padded<btBoxShape>, trips g++'s
// uninitialised-use guess at -O3 (the vtable is emitted at the end of the file, so the whole file).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <algorithm>
#include <cmath>

#include "engine/core/World.h"
#include "engine/physics/PhysicsMath.h"
#include "engine/physics/PhysicsSystem.h"

namespace engine {

Collider::Collider() = default;

Collider::~Collider() {
    if (registered_ && system_) system_->Unregister(*this);
}

void Collider::OnEnable() { PhysicsSystem::Of(world()).Register(*this); }

void Collider::OnDisable() {
    if (system_) system_->Unregister(*this);
}

void Collider::SetIsTrigger(bool trigger) {
    if (trigger == isTrigger_) return;
    isTrigger_ = trigger;
    ShapeChanged();
}

void Collider::SetCenter(const Vector3& c) {
    if (c == center_) return;
    center_ = c;
    ShapeChanged();
}

void Collider::ShapeChanged() {
    if (registered_ && system_) system_->RefreshCollider(*this);
}

namespace {
Vector3 Abs(const Vector3& v) { return Vector3{std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }

// Bounds a little larger than the shape: a compound drops a child's contact as soon as the child's bounds
// stop overlapping, and a wheel resting exactly on the ground has bounds that only just touch it, so it
// would lose and regain its contact every few steps.
template <class Shape>
class Padded : public Shape {
public:
    using Shape::Shape;
    void getAabb(const btTransform& t, btVector3& aabbMin, btVector3& aabbMax) const override {
        Shape::getAabb(t, aabbMin, aabbMax);
        const btVector3 pad(physics_defaults::kBoundsPadding, physics_defaults::kBoundsPadding,
                            physics_defaults::kBoundsPadding);
        aabbMin -= pad;
        aabbMax += pad;
    }
};
}  // namespace

void BoxCollider::SetSize(const Vector3& s) {
    if (s == size_) return;
    size_ = s;
    ShapeChanged();
}

std::unique_ptr<btConvexInternalShape> BoxCollider::CreateShape(const Vector3& scale) const {
    const Vector3 half = Vector3::Scale(Abs(size_), Abs(scale)) * 0.5f;
    const btVector3 h(std::max(half.x, 1e-4f), std::max(half.y, 1e-4f), std::max(half.z, 1e-4f));
    auto shape = std::make_unique<Padded<btBoxShape>>(h);
    // Bullet keeps the margin inside the box; a tiny box needs a tinier one.
    shape->setMargin(std::min(physics_defaults::kShapeMargin, 0.2f * std::min({h.x(), h.y(), h.z()})));
    return shape;
}

float BoxCollider::Volume(const Vector3& scale) const {
    const Vector3 s = Vector3::Scale(Abs(size_), Abs(scale));
    return s.x * s.y * s.z;
}

Vector3 BoxCollider::PrincipalInertia(float mass, const Vector3& scale) const {
    const Vector3 s = Vector3::Scale(Abs(size_), Abs(scale));
    const float k = mass / 12.0f;
    return Vector3{k * (s.y * s.y + s.z * s.z), k * (s.x * s.x + s.z * s.z), k * (s.x * s.x + s.y * s.y)};
}

float BoxCollider::SmallestHalfExtent(const Vector3& scale) const {
    const Vector3 s = Vector3::Scale(Abs(size_), Abs(scale));
    return 0.5f * std::min({s.x, s.y, s.z});
}

void SphereCollider::SetRadius(float r) {
    if (r == radius_) return;
    radius_ = r;
    ShapeChanged();
}

namespace {
float SphereScale(const Vector3& scale) {
    return std::max({std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)});
}
}  // namespace

std::unique_ptr<btConvexInternalShape> SphereCollider::CreateShape(const Vector3& scale) const {
    return std::make_unique<Padded<btSphereShape>>(std::max(std::fabs(radius_) * SphereScale(scale), 1e-4f));
}

float SphereCollider::Volume(const Vector3& scale) const {
    const float r = std::fabs(radius_) * SphereScale(scale);
    return 4.18879020f * r * r * r;
}

Vector3 SphereCollider::PrincipalInertia(float mass, const Vector3& scale) const {
    const float r = std::fabs(radius_) * SphereScale(scale);
    const float i = 0.4f * mass * r * r;
    return Vector3{i, i, i};
}

float SphereCollider::SmallestHalfExtent(const Vector3& scale) const {
    return std::fabs(radius_) * SphereScale(scale);
}

}  // namespace engine
