/*
 * Stores each pose relative to the parent and derives the world pose on demand. Setters convert
 * world values into local ones and call MarkDirty; getters go through UpdateWorld, which refreshes
 * the cached world values from the ancestors down. This relies on one invariant: when a transform
 * is dirty, so is its whole subtree. Code that changes a local value or a parent link must
 * therefore end in MarkDirty.
 */
#include "engine/core/Transform.h"

#include <algorithm>

#include "engine/core/SceneObject.h"
#include "engine/core/World.h"

namespace engine {

void Transform::MarkDirty() {
    // The whole subtree moves with this one; every version below bumps so physics sees the change.
    ++poseVersion_;
    dirty_ = true;
    // The recursion does not stop at children that are already dirty, since their versions must
    // still bump.
    for (Transform* c : children_) c->MarkDirty();
}

// Const, yet it writes the cached world values, so even a getter may modify this transform and its
// ancestors. A clean transform can return at once because a dirty ancestor would have marked it
// too.
void Transform::UpdateWorld() const {
    if (!dirty_) return;
    if (parent_) {
        parent_->UpdateWorld();
        worldRotation_ = parent_->worldRotation_ * localRotation_;
        worldScale_ = Vector3::Scale(parent_->worldScale_, localScale_);
        // The parent's scale applies first, then its rotation, then its position. With an
        // unrotated parent at x = 10 and scale 2, local x = 1 gives world x = 12.
        worldPosition_ = parent_->worldPosition_ +
                         parent_->worldRotation_ * Vector3::Scale(parent_->worldScale_, localPosition_);
    } else {
        worldRotation_ = localRotation_;
        worldScale_ = localScale_;
        worldPosition_ = localPosition_;
    }
    dirty_ = false;
}

Vector3 Transform::position() const { UpdateWorld(); return worldPosition_; }
Quaternion Transform::rotation() const { UpdateWorld(); return worldRotation_; }
Vector3 Transform::lossyScale() const { UpdateWorld(); return worldScale_; }

void Transform::SetPosition(const Vector3& p) {
    localPosition_ = parent_ ? parent_->InverseTransformPoint(p) : p;
    MarkDirty();
}

void Transform::SetRotation(const Quaternion& q) {
    // World rotation is parent * local, so the local part is inverse(parent) * q. Normalizing
    // keeps rounding errors from building up.
    localRotation_ = parent_ ? (Quaternion::Inverse(parent_->rotation()) * q).Normalized() : q;
    MarkDirty();
}

void Transform::SetPositionAndRotation(const Vector3& p, const Quaternion& q) {
    // Both local values depend on the parent alone, so their order is free and one MarkDirty
    // serves both.
    if (parent_) {
        localPosition_ = parent_->InverseTransformPoint(p);
        localRotation_ = (Quaternion::Inverse(parent_->rotation()) * q).Normalized();
    } else {
        localPosition_ = p;
        localRotation_ = q;
    }
    MarkDirty();
}

void Transform::SetLocalPosition(const Vector3& p) { localPosition_ = p; MarkDirty(); }
void Transform::SetLocalRotation(const Quaternion& q) { localRotation_ = q; MarkDirty(); }
void Transform::SetLocalScale(const Vector3& s) { localScale_ = s; MarkDirty(); }
void Transform::SetLocalPositionAndRotation(const Vector3& p, const Quaternion& q) {
    localPosition_ = p;
    localRotation_ = q;
    MarkDirty();
}

namespace {
// An axis with zero scale yields 0 instead of infinity or NaN; the original coordinate on that
// axis cannot be recovered.
Vector3 SafeDivide(const Vector3& v, const Vector3& s) {
    return {s.x != 0 ? v.x / s.x : 0, s.y != 0 ? v.y / s.y : 0, s.z != 0 ? v.z / s.z : 0};
}
}  // namespace

Vector3 Transform::TransformPoint(const Vector3& local) const {
    UpdateWorld();
    return worldPosition_ + worldRotation_ * Vector3::Scale(worldScale_, local);
}

// Undoes TransformPoint in reverse order: position, rotation, then scale. For a transform at x =
// 10 with scale 2, world x = 12 becomes (12 - 10) / 2 = 1.
Vector3 Transform::InverseTransformPoint(const Vector3& world) const {
    UpdateWorld();
    return SafeDivide(Quaternion::Inverse(worldRotation_) * (world - worldPosition_), worldScale_);
}

// Ignores position and scale, so the length is kept; InverseTransformVector also divides by the
// scale.
Vector3 Transform::InverseTransformDirection(const Vector3& world) const {
    return Quaternion::Inverse(rotation()) * world;
}

Vector3 Transform::InverseTransformVector(const Vector3& world) const {
    return SafeDivide(Quaternion::Inverse(rotation()) * world, lossyScale());
}

void Transform::Rotate(const Vector3& eulerDeg, Space relativeTo) {
    Quaternion q = Quaternion::Euler(eulerDeg);
    // Multiplying on the right turns about the object's own axes; the other branch multiplies the
    // world rotation on the left, which turns about the world axes.
    if (relativeTo == Space::Self)
        SetLocalRotation((localRotation_ * q).Normalized());
    else
        SetRotation((q * rotation()).Normalized());
}

void Transform::Rotate(const Vector3& axis, float angleDeg, Space relativeTo) {
    if (relativeTo == Space::Self)
        SetLocalRotation((localRotation_ * Quaternion::AngleAxis(angleDeg, axis)).Normalized());
    else
        SetRotation((Quaternion::AngleAxis(angleDeg, axis) * rotation()).Normalized());
}

void Transform::Translate(const Vector3& delta, Space relativeTo) {
    if (relativeTo == Space::Self)
        SetPosition(position() + TransformDirection(delta));
    else
        SetPosition(position() + delta);
}

void Transform::LookAt(const Vector3& target, const Vector3& worldUp) {
    Vector3 d = target - position();
    // A target closer than about 1e-6 units gives no usable direction, so the rotation stays as it
    // is.
    if (d.SqrMagnitude() < 1e-12f) return;
    SetRotation(Quaternion::LookRotation(d, worldUp));
}

Transform* Transform::GetChild(int index) const {
    if (index < 0 || index >= childCount()) return nullptr;
    return children_[static_cast<size_t>(index)];
}

// Walks down from this transform one name at a time. Empty parts are skipped, so "/a//b" equals
// "a/b" and an empty path returns this transform. The first child with a matching name is taken
// without backtracking: if two children are named "a" and only the second has a "b", "a/b" gives
// nullptr.
Transform* Transform::Find(std::string_view path) const {
    const Transform* cur = this;
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        if (part.empty()) continue;
        const Transform* next = nullptr;
        for (Transform* c : cur->children_)
            if (c->object_->name == part) { next = c; break; }
        if (!next) return nullptr;
        cur = next;
    }
    return const_cast<Transform*>(cur);
}

Transform& Transform::root() {
    Transform* t = this;
    while (t->parent_) t = t->parent_;
    return *t;
}

// A transform counts as a child of itself.
bool Transform::IsChildOf(const Transform& ancestor) const {
    for (const Transform* t = this; t; t = t->parent_)
        if (t == &ancestor) return true;
    return false;
}

int Transform::GetSiblingIndex() const {
    if (parent_) {
        const auto& list = parent_->children_;
        auto it = std::find(list.begin(), list.end(), this);
        return it == list.end() ? 0 : static_cast<int>(it - list.begin());
    }
    const auto& roots = object_->world().roots();
    auto it = std::find(roots.begin(), roots.end(), object_);
    return it == roots.end() ? 0 : static_cast<int>(it - roots.begin());
}

void Transform::SetSiblingIndex(int index) {
    if (!parent_) return;  // roots keep creation order
    auto& list = parent_->children_;
    auto it = std::find(list.begin(), list.end(), this);
    if (it == list.end()) return;
    list.erase(it);
    // The index refers to the list without this transform. Moving A to 1 in [A, B, C] leaves [B,
    // C] and then gives [B, A, C]. Clamping to the shortened size also lets SetAsLastSibling pass
    // a huge index.
    index = std::clamp(index, 0, static_cast<int>(list.size()));
    list.insert(list.begin() + index, this);
}

void Transform::SetAsLastSibling() { SetSiblingIndex(1 << 30); }

void Transform::SetParent(Transform* p, bool keepWorldPose) {
    if (p == parent_) return;
    // Starting at p itself also rejects making a transform its own parent.
    for (Transform* t = p; t; t = t->parent_)
        if (t == this) return;  // would make a cycle
    Vector3 wp;
    Quaternion wr;
    Vector3 ws;
    // The world pose must be read while the old parent is still linked. Without keepWorldPose the
    // local values stay and the object moves with its new parent.
    if (keepWorldPose) {
        wp = position();
        wr = rotation();
        ws = lossyScale();
    }
    Transform* old = parent_;
    Detach();
    parent_ = p;
    if (p) p->children_.push_back(this);
    if (keepWorldPose) {
        if (p) {
            localPosition_ = p->InverseTransformPoint(wp);
            localRotation_ = (Quaternion::Inverse(p->rotation()) * wr).Normalized();
            // A world scale of 6 under a parent of scale 2 becomes a local scale of 3.
            localScale_ = SafeDivide(ws, p->lossyScale());
        } else {
            localPosition_ = wp;
            localRotation_ = wr;
            localScale_ = ws;
        }
    }
    MarkDirty();
    // Called last, when the links and the local pose are already final.
    object_->world().ReparentObject(*object_, old, p);
}

void Transform::Detach() {
    if (!parent_) return;
    auto& list = parent_->children_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    parent_ = nullptr;
}

}  // namespace engine
