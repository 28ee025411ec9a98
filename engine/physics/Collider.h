#pragma once
#include <cstdint>
#include <memory>

#include "engine/core/Component.h"
#include "engine/physics/PhysicsMaterial.h"

class btConvexInternalShape;

namespace engine {

class PhysicsSystem;
class Rigidbody;
struct PhysicsObject;
struct PhysicsShape;

/// A collision volume on a scene object. It joins the nearest Rigidbody at or above its object (one compound
/// per body, following the collider's pose relative to the body); without one it is static. Switching it off
/// removes it at once. A trigger reports OnTriggerEnter/Exit and never pushes.
class Collider : public Component {
public:
    Collider();
    ~Collider() override;

    bool isTrigger() const { return isTrigger_; }
    void SetIsTrigger(bool trigger);
    /// Centre of the volume in the object's local coordinates.
    const Vector3& center() const { return center_; }
    void SetCenter(const Vector3& c);
    /// Surface; nullptr uses the defaults (friction 0.6, no bounce).
    PhysicsMaterial* material() const { return material_.get(); }
    void SetMaterial(PhysicsMaterial* m) { material_ = Ref<PhysicsMaterial>(m); }
    /// The body this collider belongs to, nullptr when static.
    Rigidbody* attachedRigidbody() const { return body_; }
    /// World position of center().
    Vector3 worldCenter() const { return transform().TransformPoint(center_); }
    /// Stable id within its World (orders events and exemptions).
    uint32_t physicsId() const { return id_; }

    // Shape description for a given world scale (absolute values).
    virtual std::unique_ptr<btConvexInternalShape> CreateShape(const Vector3& scale) const = 0;
    virtual float Volume(const Vector3& scale) const = 0;
    /// Principal moments of inertia of a solid of this shape and mass, about its centre.
    virtual Vector3 PrincipalInertia(float mass, const Vector3& scale) const = 0;
    /// Smallest half extent (continuous collision detection sizes its sweep with it).
    virtual float SmallestHalfExtent(const Vector3& scale) const = 0;

    void OnEnable() override;
    void OnDisable() override;

    static void Fields(FieldList<Collider>& f) {
        f("isTrigger", &Collider::isTrigger_)("center", &Collider::center_)("material", &Collider::material_);
    }

protected:
    /// Call when the shape's size changed.
    void ShapeChanged();

private:
    friend class PhysicsSystem;
    friend class Rigidbody;
    bool isTrigger_ = false;
    Vector3 center_{0, 0, 0};
    Ref<PhysicsMaterial> material_;

    PhysicsSystem* system_ = nullptr;
    uint32_t id_ = 0;
    bool registered_ = false;
    Rigidbody* body_ = nullptr;
    std::unique_ptr<PhysicsObject> own_;  // static or trigger collision object
    PhysicsShape* shape_ = nullptr;       // our shape, in own_ or in the body's compound
    // Pose relative to the owning body's object, as last built into the compound.
    Vector3 relPosition_{0, 0, 0};
    Quaternion relRotation_ = Quaternion::Identity();
    Vector3 builtScale_{1, 1, 1};
    uint64_t seenPoseVersion_ = 0;
};

/// An oriented box of `size` around `center`, scaled by the object's scale.
class BoxCollider : public Collider {
public:
    const Vector3& size() const { return size_; }
    void SetSize(const Vector3& s);

    std::unique_ptr<btConvexInternalShape> CreateShape(const Vector3& scale) const override;
    float Volume(const Vector3& scale) const override;
    Vector3 PrincipalInertia(float mass, const Vector3& scale) const override;
    float SmallestHalfExtent(const Vector3& scale) const override;

    static void Fields(FieldList<BoxCollider>& f) {
        f.Base<Collider>();
        f("size", &BoxCollider::size_);
    }

private:
    Vector3 size_{1, 1, 1};
};

/// A sphere of `radius` around `center`; the largest scale component scales the radius.
class SphereCollider : public Collider {
public:
    float radius() const { return radius_; }
    void SetRadius(float r);

    std::unique_ptr<btConvexInternalShape> CreateShape(const Vector3& scale) const override;
    float Volume(const Vector3& scale) const override;
    Vector3 PrincipalInertia(float mass, const Vector3& scale) const override;
    float SmallestHalfExtent(const Vector3& scale) const override;

    static void Fields(FieldList<SphereCollider>& f) {
        f.Base<Collider>();
        f("radius", &SphereCollider::radius_);
    }

private:
    float radius_ = 0.5f;
};

}  // namespace engine
