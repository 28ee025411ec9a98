#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/Object.h"
#include "engine/core/Quaternion.h"
#include "engine/core/Vector3.h"

namespace engine {

class SceneObject;

enum class Space { World, Self };

/// Placement of one SceneObject: local pose relative to the parent, world pose derived (cached).
/// Every SceneObject has exactly one; it dies with it.
class Transform : public Object {
public:
    // World pose.
    Vector3 position() const;
    void SetPosition(const Vector3& p);
    Quaternion rotation() const;
    void SetRotation(const Quaternion& q);
    /// Both at once (one cache update); what physics uses to write poses back.
    void SetPositionAndRotation(const Vector3& p, const Quaternion& q);
    Vector3 eulerAngles() const { return rotation().EulerAngles(); }
    void SetEulerAngles(const Vector3& deg) { SetRotation(Quaternion::Euler(deg)); }
    /// Approximate world scale (product of local scales).
    Vector3 lossyScale() const;

    // Local pose.
    const Vector3& localPosition() const { return localPosition_; }
    void SetLocalPosition(const Vector3& p);
    const Quaternion& localRotation() const { return localRotation_; }
    void SetLocalRotation(const Quaternion& q);
    Vector3 localEulerAngles() const { return localRotation_.EulerAngles(); }
    void SetLocalEulerAngles(const Vector3& deg) { SetLocalRotation(Quaternion::Euler(deg)); }
    const Vector3& localScale() const { return localScale_; }
    void SetLocalScale(const Vector3& s);
    void SetLocalPositionAndRotation(const Vector3& p, const Quaternion& q);

    // Axes of the world rotation.
    Vector3 right() const { return rotation() * Vector3::right(); }
    Vector3 up() const { return rotation() * Vector3::up(); }
    Vector3 forward() const { return rotation() * Vector3::forward(); }

    // Hierarchy.
    Transform* parent() const { return parent_; }
    /// Re-parents (nullptr = root). keepWorldPose keeps the world pose, otherwise the local pose is kept.
    void SetParent(Transform* p, bool keepWorldPose = true);
    int childCount() const { return static_cast<int>(children_.size()); }
    /// Child at index, or nullptr when out of range.
    Transform* GetChild(int index) const;
    const std::vector<Transform*>& children() const { return children_; }
    /// Descendant by a relative path of names, "Rig 1/RightHandIK"; inactive ones included; nullptr if none.
    Transform* Find(std::string_view path) const;
    Transform& root();
    bool IsChildOf(const Transform& ancestor) const;
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsLastSibling();
    void SetAsFirstSibling() { SetSiblingIndex(0); }

    SceneObject& sceneObject() const { return *object_; }

    // Conversions between local and world space.
    Vector3 TransformPoint(const Vector3& local) const;
    Vector3 InverseTransformPoint(const Vector3& world) const;
    Vector3 TransformDirection(const Vector3& local) const { return rotation() * local; }
    Vector3 InverseTransformDirection(const Vector3& world) const;
    Vector3 TransformVector(const Vector3& local) const { return rotation() * Vector3::Scale(lossyScale(), local); }
    Vector3 InverseTransformVector(const Vector3& world) const;

    void Rotate(const Vector3& eulerDeg, Space relativeTo = Space::Self);
    void Rotate(const Vector3& axis, float angleDeg, Space relativeTo = Space::Self);
    void Translate(const Vector3& delta, Space relativeTo = Space::Self);
    /// Turns forward towards target, keeping up as close to worldUp as possible.
    void LookAt(const Vector3& target, const Vector3& worldUp = Vector3::up());
    void LookAt(const Transform& target, const Vector3& worldUp = Vector3::up()) { LookAt(target.position(), worldUp); }

    /// Bumps whenever the world pose of this transform may have changed (own or an ancestor's move,
    /// re-parenting). Physics compares it with the value it saw after its own write-back.
    uint64_t poseVersion() const { return poseVersion_; }

private:
    friend class SceneObject;
    friend class World;
    explicit Transform(SceneObject* owner) : object_(owner) {}
    void MarkDirty();
    void UpdateWorld() const;
    void Detach();
    void Die() { MarkDestroyed(); }

    SceneObject* object_;
    Transform* parent_ = nullptr;
    std::vector<Transform*> children_;
    Vector3 localPosition_;
    Quaternion localRotation_;
    Vector3 localScale_{1, 1, 1};
    uint64_t poseVersion_ = 1;
    mutable bool dirty_ = true;
    mutable Vector3 worldPosition_;
    mutable Quaternion worldRotation_;
    mutable Vector3 worldScale_{1, 1, 1};
};

}  // namespace engine
