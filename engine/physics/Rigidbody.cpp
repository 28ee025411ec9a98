/*
 * Ties one scene object to a Bullet rigid body and carries pose, mass and settings between them.
 * Non-trigger colliders become children of one compound shape, and Bullet's body frame sits at the
 * centre of mass along the principal inertia axes, so object poses are converted through builtCom_
 * and principal_. Build must run before RebuildShapes, which calls ApplyMassProperties, which in
 * turn calls ApplyFlags. SyncFromTransform and SyncChildColliders bring scene changes into Bullet,
 * and WriteBack copies the simulated pose to the transform. Settings such as mass or drag are
 * stored even while there is no body.
 */
#include "engine/physics/Rigidbody.h"

#include <algorithm>
#include <cmath>

#include "engine/core/World.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsMath.h"
#include "engine/physics/PhysicsScene.h"
#include "engine/physics/PhysicsSystem.h"

namespace engine {

namespace {

Vector3 Abs(const Vector3& v) { return Vector3{std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }

// The collider's centre pose relative to the body's object (unscaled body axes).
void RelativePose(const Transform& body, const Collider& c, Vector3& position, Quaternion& rotation) {
    // Only the body's position and rotation are taken out, not its scale. With an unrotated body
    // at x = 10 and a collider centre at world x = 14, the relative position is x = 4 whatever the
    // body's scale, which is what Bullet needs because its frames carry no scale.
    const Quaternion inv = Quaternion::Inverse(body.rotation());
    rotation = inv * c.transform().rotation();
    position = inv * (c.transform().TransformPoint(c.center()) - body.position());
}

// The limit applies to the squared distance, so points closer than about 1e-6 units count as
// equal.
bool Near(const Vector3& a, const Vector3& b) { return (a - b).SqrMagnitude() < 1e-12f; }
bool Near(const Quaternion& a, const Quaternion& b) { return std::fabs(Quaternion::Dot(a, b)) > 1.0f - 1e-9f; }

}  // namespace

Rigidbody::Rigidbody() = default;

Rigidbody::~Rigidbody() {
    if (registered_ && system_) system_->Unregister(*this);
}

// Null until Build has created the object, so callers that may run earlier test the result first.
btRigidBody* Rigidbody::body() const { return object_ ? object_->body() : nullptr; }

void Rigidbody::OnEnable() { PhysicsSystem::Of(world()).Register(*this); }

void Rigidbody::OnDisable() {
    if (system_) system_->Unregister(*this);
}

// Creates the Bullet body on the first call and reuses it on later ones. Both paths then put it at
// the transform's pose with no velocity and no pending forces.
void Rigidbody::Build() {
    const Transform& t = transform();
    if (!object_) {
        object_ = std::make_unique<PhysicsObject>();
        object_->kind = PhysicsObject::Kind::Body;
        object_->owner = this;
        object_->compound = std::make_unique<btCompoundShape>(false, 0);
        // The unit inertia is only a starting value: ApplyMassProperties replaces it once the
        // shapes are known.
        btRigidBody::btRigidBodyConstructionInfo info(mass_, nullptr, object_->compound.get(), btVector3(1, 1, 1));
        // Bullet's own damping stays at zero because drag and angular drag are kept on the
        // PhysicsObject, where ApplyFlags and the setters write them.
        info.m_linearDamping = 0;
        info.m_angularDamping = 0;
        auto* rb = new btRigidBody(info);
        // Bullet turns this gyroscopic term on by default. With it cleared, a body with unequal
        // moments gets no extra turning from its own spin.
        rb->setFlags(rb->getFlags() & ~BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY);
        object_->object.reset(rb);
        principal_ = Quaternion::Identity();
        builtCom_ = Vector3{0, 0, 0};
    }
    // (Re)placed from the transform with no motion, like a body that was switched on.
    btRigidBody* rb = body();
    // Bullet wants the pose of the mass frame, not of the object, so the object's pose is
    // multiplied by the local mass frame. On a reused body that frame still comes from the last
    // ApplyMassProperties call.
    const btTransform w = ToBt(t.position(), t.rotation()) * ToBt(builtCom_, principal_);
    rb->setCenterOfMassTransform(w);
    rb->setLinearVelocity(btVector3(0, 0, 0));
    rb->setAngularVelocity(btVector3(0, 0, 0));
    rb->setInterpolationLinearVelocity(btVector3(0, 0, 0));
    rb->setInterpolationAngularVelocity(btVector3(0, 0, 0));
    rb->clearForces();
    // Records this pose as already taken over, so the next SyncFromTransform does not treat the
    // placement as a move.
    seenPoseVersion_ = t.poseVersion();
    currPosition_ = prevPosition_ = t.position();
    currRotation_ = prevRotation_ = t.rotation();
    // Counts the ancestors: a root object gets 0, its grandchild 2. The value is taken here and
    // not updated by later re-parenting until Build runs again.
    int depth = 0;
    for (const Transform* p = t.parent(); p; p = p->parent()) ++depth;
    depth_ = depth;
}

// A collider already in the list is not added twice, but a non-trigger still causes a rebuild.
// Triggers are only listed, since they add neither mass nor a child shape. Build must have run
// before a non-trigger is added.
void Rigidbody::AddCollider(Collider& c) {
    if (std::find(colliders_.begin(), colliders_.end(), &c) == colliders_.end()) colliders_.push_back(&c);
    if (!c.isTrigger()) RebuildShapes();
}

void Rigidbody::RemoveCollider(Collider& c) {
    auto it = std::find(colliders_.begin(), colliders_.end(), &c);
    if (it == colliders_.end()) return;
    colliders_.erase(it);
    // Without own_, shape_ points into object_->shapes, and the rebuild below frees that entry. A
    // collider with own_ keeps its pointer.
    if (c.shape_ && !c.own_) c.shape_ = nullptr;
    if (!c.isTrigger() && object_) RebuildShapes();
}

// Makes a fresh compound and fresh shapes from the current collider list, then derives mass and
// flags from them. Needs an existing body. Each collider's relative pose, scale and pose version
// are stored here, and SyncChildColliders later compares against them.
void Rigidbody::RebuildShapes() {
    btRigidBody* rb = body();
    // Pairs of this object are dropped while the old shapes are still alive, before anything they
    // could refer to is replaced.
    if (system_) system_->scene().DropPairs(*object_);
    auto compound = std::make_unique<btCompoundShape>(false, int(colliders_.size()));
    std::vector<std::unique_ptr<PhysicsShape>> shapes;
    const Transform& t = transform();
    for (Collider* c : colliders_) {
        if (c->isTrigger()) continue;
        RelativePose(t, *c, c->relPosition_, c->relRotation_);
        c->builtScale_ = Abs(c->transform().lossyScale());
        c->seenPoseVersion_ = c->transform().poseVersion();
        auto s = std::make_unique<PhysicsShape>();
        s->owner = c;
        s->id = c->physicsId();
        s->shape = c->CreateShape(c->builtScale_);
        if (system_) s->scene = &system_->scene();
        s->shape->setUserPointer(s.get());
        // The identity is a placeholder. The real child pose depends on the centre of mass, which
        // ApplyMassProperties works out from all shapes and then writes into the compound.
        compound->addChildShape(btTransform::getIdentity(), s->shape.get());
        c->shape_ = s.get();
        shapes.push_back(std::move(s));
    }
    rb->setCollisionShape(compound.get());
    object_->compound = std::move(compound);  // the old compound and shapes die after the body let go of them
    object_->shapes = std::move(shapes);
    ApplyMassProperties(false);
    if (system_ && object_->inWorld) system_->scene().ShapesChanged(*object_);
}

// Recomputes centre of mass, inertia and body frame from the built shapes, while the object's own
// pose stays where it was. Pass keepContacts when the frame may shift but the shapes survive, as
// when the centre of mass is set; RebuildShapes passes false because it has dropped the pairs
// already.
void Rigidbody::ApplyMassProperties(bool keepContacts) {
    btRigidBody* rb = body();
    const btTransform oldFrame = rb->getWorldTransform();
    const btTransform model = oldFrame * ToBt(builtCom_, principal_).inverse();

    // Each collider gets mass in proportion to its volume.
    const size_t n = object_->shapes.size();
    // With mass 6 and volumes 1 and 2 the shares are 2 and 4. If those colliders are centred at x
    // = 0 and x = 3, the automatic centre of mass is (0·2 + 3·4) / 6 = 2. When the volumes add up
    // to zero, the mass is split evenly instead of dividing by zero.
    float totalVolume = 0;
    std::vector<float> volume(n), share(n);
    for (size_t i = 0; i < n; ++i) {
        auto* c = static_cast<Collider*>(object_->shapes[i]->owner);
        volume[i] = c->Volume(c->builtScale_);
        totalVolume += volume[i];
    }
    for (size_t i = 0; i < n; ++i) share[i] = mass_ * (totalVolume > 0 ? volume[i] / totalVolume : 1.0f / float(n));
    if (automaticCom_) {
        Vector3 sum{0, 0, 0};
        for (size_t i = 0; i < n; ++i) sum += static_cast<Collider*>(object_->shapes[i]->owner)->relPosition_ * share[i];
        com_ = n > 0 && mass_ > 0 ? sum / mass_ : Vector3{0, 0, 0};
    }
    // Inertia about the centre of mass in the object's axes (parallel-axis term per collider).
    btMatrix3x3 inertia(0, 0, 0, 0, 0, 0, 0, 0, 0);
    const btVector3 com = ToBt(com_);
    for (size_t i = 0; i < n; ++i) {
        auto* c = static_cast<Collider*>(object_->shapes[i]->owner);
        const Vector3 d3 = c->PrincipalInertia(share[i], c->builtScale_);
        const btMatrix3x3 r(ToBt(c->relRotation_));
        // Turns the collider's principal moments into the object's axes as R·D·Rᵀ, so tensors of
        // differently rotated colliders can be summed.
        const btMatrix3x3 local = r.scaled(btVector3(d3.x, d3.y, d3.z)) * r.transpose();
        const btVector3 d = ToBt(c->relPosition_) - com;
        const float dd = d.length2();
        // This is |d|² times the identity minus d·dᵀ. For a share of 2 at d = (-2, 0, 0) it adds
        // nothing about x and 4·2 = 8 about y and z.
        btMatrix3x3 shift(dd - d.x() * d.x(), -d.x() * d.y(), -d.x() * d.z(), -d.y() * d.x(), dd - d.y() * d.y(),
                          -d.y() * d.z(), -d.z() * d.x(), -d.z() * d.y(), dd - d.z() * d.z());
        for (int row = 0; row < 3; ++row) inertia[row] += local[row] + shift[row] * share[i];
    }
    btMatrix3x3 axes = btMatrix3x3::getIdentity();
    btVector3 moments(1, 1, 1);
    if (n > 0) {
        // Bullet stores inertia as three numbers, so the tensor is made diagonal and the rotation
        // that does it becomes part of the body frame. Without shapes the axes stay the identity
        // and the moments stay 1.
        inertia.diagonalize(axes, 1e-9f, 32);
        // Bullet reads a zero moment as infinite resistance to turning about that axis. The floor
        // keeps each moment above zero even for flat or tiny shapes.
        const float floor = 1e-7f * std::max(mass_, 1e-6f);
        moments = btVector3(std::max(inertia[0][0], floor), std::max(inertia[1][1], floor), std::max(inertia[2][2], floor));
    }
    btQuaternion principal;
    axes.getRotation(principal);
    principal_ = FromBt(principal);
    inertia_ = FromBt(moments);
    inertiaRotation_ = principal_;
    builtCom_ = com_;

    const btTransform comFrame = ToBt(builtCom_, principal_);
    const btTransform inv = comFrame.inverse();
    for (size_t i = 0; i < n; ++i) {
        auto* c = static_cast<Collider*>(object_->shapes[i]->owner);
        // Child poses are re-expressed in the new mass frame so the shapes stay put in the world.
        // Passing false puts off the bounds update, which is then done once after the loop.
        object_->compound->updateChildTransform(int(i), inv * ToBt(c->relPosition_, c->relRotation_), false);
    }
    object_->compound->recalculateLocalAabb();

    const btVector3 v = rb->getLinearVelocity();
    const btVector3 w = rb->getAngularVelocity();
    const btTransform frame = model * comFrame;
    rb->setCenterOfMassTransform(frame);
    // The material points keep their velocities: v' = v + ω × (x' − x).
    const btVector3 nv = v + w.cross(frame.getOrigin() - oldFrame.getOrigin());
    rb->setLinearVelocity(nv);
    rb->setInterpolationLinearVelocity(nv);
    // A kinematic body gets zero mass so that forces and contacts cannot move it. Otherwise the
    // mass is kept at 1e-7 or more, because Bullet takes zero to mean immovable.
    if (isKinematic_)
        rb->setMassProps(0, btVector3(0, 0, 0));
    else
        rb->setMassProps(std::max(mass_, 1e-7f), moments);
    // The world-space inertia set along with the new frame still used the old moments, so it is
    // computed again.
    rb->updateInertiaTensor();
    // Has to follow setMassProps: a zero mass makes Bullet mark the body static, which ApplyFlags
    // replaces with the kinematic flag, and setGravity turns acceleration into force using the
    // current mass.
    ApplyFlags();
    // Bullet keeps contact points in the body's local frame. That frame may just have moved, so
    // the surviving contacts are handed the old one to be converted from.
    if (keepContacts && system_ && object_->inWorld) system_->scene().RebaseContacts(*rb, oldFrame);
    if (system_ && object_->inWorld) system_->scene().world().updateSingleAabb(rb);
    ++frameRevision_;
}

// Copies the stored settings to the Bullet body and the PhysicsObject. It can be repeated at will
// and does nothing without a body.
void Rigidbody::ApplyFlags() {
    btRigidBody* rb = body();
    if (!rb) return;
    int flags = rb->getCollisionFlags() & ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT);
    if (isKinematic_) {
        flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
        rb->setCollisionFlags(flags);
        // The forced variant is needed because plain setActivationState does not overwrite
        // DISABLE_DEACTIVATION. For the same reason, the way back to a dynamic body below forces
        // ACTIVE_TAG, after which it can fall asleep again.
        rb->forceActivationState(DISABLE_DEACTIVATION);
    } else {
        rb->setCollisionFlags(flags);
        if (rb->getActivationState() == DISABLE_DEACTIVATION) rb->forceActivationState(ACTIVE_TAG);
    }
    const btVector3 g = system_ ? system_->scene().world().getGravity() : btVector3(0, physics_defaults::kGravityY, 0);
    if (useGravity_ && !isKinematic_) {
        rb->setFlags(rb->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        rb->setGravity(g);
    } else {
        // The flag stops Bullet from writing the world's gravity into this body when it is added
        // or when the world's gravity changes. Zeroing the body's own gravity removes what was set
        // before.
        rb->setFlags(rb->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        rb->setGravity(btVector3(0, 0, 0));
    }
    const int c = constraints_;
    // A factor of 0 cancels motion along that world axis, 1 leaves it free.
    rb->setLinearFactor(btVector3(c & FreezePositionX ? 0 : 1, c & FreezePositionY ? 0 : 1, c & FreezePositionZ ? 0 : 1));
    rb->setAngularFactor(btVector3(c & FreezeRotationX ? 0 : 1, c & FreezeRotationY ? 0 : 1, c & FreezeRotationZ ? 0 : 1));
    rb->setSleepingThresholds(physics_defaults::kSleepLinearVelocity, physics_defaults::kSleepAngularVelocity);
    object_->drag = std::max(drag_, 0.0f);
    object_->angularDrag = std::max(angularDrag_, 0.0f);
    // NaN stands for "not set" and picks the default; a negative limit becomes 0.
    object_->maxAngularVelocity = std::isnan(maxAngularVelocity_) ? physics_defaults::kMaxAngularVelocity
                                                                   : std::max(maxAngularVelocity_, 0.0f);
    if (collisionDetectionMode_ != CollisionDetectionMode::Discrete) {
        // Continuous detection is scaled to the thinnest collider: a smallest half extent of 0.1
        // gives a motion threshold of 0.05 and a swept sphere of radius 0.08. Without shapes the
        // minimum stays infinite, and 0.05 is used in its place. RebuildShapes comes through here
        // too, so the values follow shape changes.
        float smallest = physics_defaults::kInfinity;
        for (auto& s : object_->shapes) {
            auto* col = static_cast<Collider*>(s->owner);
            smallest = std::min(smallest, col->SmallestHalfExtent(col->builtScale_));
        }
        if (!std::isfinite(smallest)) smallest = 0.05f;
        rb->setCcdMotionThreshold(smallest * 0.5f);
        rb->setCcdSweptSphereRadius(smallest * 0.8f);
    } else {
        rb->setCcdMotionThreshold(0);
        rb->setCcdSweptSphereRadius(0);
    }
}

// Motion ---------------------------------------------------------------------------------------------------

Vector3 Rigidbody::velocity() const { return body() ? FromBt(body()->getLinearVelocity()) : Vector3{0, 0, 0}; }

// Ignored without a body or while kinematic. Frozen axes are removed: (3, 4, 5) with
// FreezePositionY becomes (3, 0, 5). The body is woken, since a sleeping one would not move.
void Rigidbody::SetVelocity(const Vector3& v) {
    if (!body() || isKinematic_) return;
    body()->setLinearVelocity(ToBt(v) * body()->getLinearFactor());
    body()->activate(true);
}

Vector3 Rigidbody::angularVelocity() const {
    return body() ? FromBt(body()->getAngularVelocity()) : Vector3{0, 0, 0};
}

void Rigidbody::SetAngularVelocity(const Vector3& w) {
    if (!body() || isKinematic_) return;
    btVector3 bw = ToBt(w) * body()->getAngularFactor();
    // Shortens the vector but keeps its direction: a request of 14 with a limit of 7 is halved.
    if (bw.length() > object_->maxAngularVelocity) bw *= object_->maxAngularVelocity / bw.length();
    body()->setAngularVelocity(bw);
    body()->activate(true);
}

Vector3 Rigidbody::GetPointVelocity(const Vector3& worldPoint) const {
    if (!body()) return Vector3{0, 0, 0};
    // Despite its name, the Bullet call takes an offset from the centre of mass in world axes. A
    // spin of (0, 0, 2) at offset (3, 0, 0) adds (0, 6, 0) to the linear velocity.
    return FromBt(body()->getVelocityInLocalPoint(ToBt(worldPoint) - body()->getCenterOfMassPosition()));
}

Vector3 Rigidbody::GetRelativePointVelocity(const Vector3& localPoint) const {
    return GetPointVelocity(transform().TransformPoint(localPoint));
}

Vector3 Rigidbody::position() const {
    if (!body()) return transform().position();
    // Undoes the local mass frame to get from the centre of mass to the object's origin. This is
    // the simulation's pose, which can differ from the transform's between synchronisations.
    return FromBt((body()->getWorldTransform() * ToBt(builtCom_, principal_).inverse()).getOrigin());
}

Quaternion Rigidbody::rotation() const {
    if (!body()) return transform().rotation();
    return FromBt((body()->getWorldTransform() * ToBt(builtCom_, principal_).inverse()).getRotation());
}

// Through the transform (children follow), and into the simulation at once so position() reads it back.
void Rigidbody::SetPosition(const Vector3& p) {
    transform().SetPosition(p);
    // A kinematic body is left out here and takes the new pose at the next SyncFromTransform.
    if (registered_ && !isKinematic_) SyncFromTransform();
}

void Rigidbody::SetRotation(const Quaternion& q) {
    transform().SetRotation(q);
    if (registered_ && !isKinematic_) SyncFromTransform();
}

// A dynamic body is placed at once. A kinematic one only stores a target, which SyncFromTransform
// applies and WriteBack clears; a second call before then replaces the position.
void Rigidbody::MovePosition(const Vector3& p) {
    if (!isKinematic_) return SetPosition(p);
    // The first call of a pair fills in the other half from the current pose, so moving without
    // turning keeps the rotation, and a following MoveRotation keeps this position.
    if (!hasMoveTarget_) moveRotation_ = rotation();
    movePosition_ = p;
    hasMoveTarget_ = true;
}

void Rigidbody::MoveRotation(const Quaternion& q) {
    if (!isKinematic_) return SetRotation(q);
    if (!hasMoveTarget_) movePosition_ = position();
    moveRotation_ = q;
    hasMoveTarget_ = true;
}

// Forces -------------------------------------------------------------------------------------------------

void Rigidbody::AddForce(const Vector3& force, ForceMode mode) {
    btRigidBody* rb = body();
    if (!rb || isKinematic_ || !registered_) return;
    const btVector3 f = ToBt(force);
    switch (mode) {
        case ForceMode::Force: rb->applyCentralForce(f); break;
        case ForceMode::Acceleration: object_->linearAcceleration += f; break;
        case ForceMode::Impulse: rb->applyCentralImpulse(f); break;
        case ForceMode::VelocityChange: rb->setLinearVelocity(rb->getLinearVelocity() + f * rb->getLinearFactor()); break;
    }
    rb->activate(true);
}

void Rigidbody::AddRelativeForce(const Vector3& force, ForceMode mode) { AddForce(rotation() * force, mode); }

void Rigidbody::AddTorque(const Vector3& torque, ForceMode mode) {
    btRigidBody* rb = body();
    if (!rb || isKinematic_ || !registered_) return;
    const btVector3 t = ToBt(torque);
    switch (mode) {
        case ForceMode::Force: rb->applyTorque(t); break;
        case ForceMode::Acceleration: object_->angularAcceleration += t; break;
        case ForceMode::Impulse: rb->applyTorqueImpulse(t); break;
        case ForceMode::VelocityChange:
            rb->setAngularVelocity(rb->getAngularVelocity() + t * rb->getAngularFactor());
            break;
    }
    rb->activate(true);
}

void Rigidbody::AddRelativeTorque(const Vector3& torque, ForceMode mode) { AddTorque(rotation() * torque, mode); }

void Rigidbody::AddForceAtPosition(const Vector3& force, const Vector3& position, ForceMode mode) {
    btRigidBody* rb = body();
    if (!rb || isKinematic_ || !registered_) return;
    AddForce(force, mode);
    // The turning part: a massless kind acts like the matching force on this mass.
    const bool massless = mode == ForceMode::Acceleration || mode == ForceMode::VelocityChange;
    // Multiplying by the mass gives the force that would cause the requested change. With mass 4,
    // an acceleration of 3 at a lever arm of 2 acts as a force of 12 and a torque of 24.
    const btVector3 f = ToBt(force) * (massless ? mass_ : 1.0f);
    const btVector3 torque = (ToBt(position) - rb->getCenterOfMassPosition()).cross(f);
    if (mode == ForceMode::Force || mode == ForceMode::Acceleration)
        rb->applyTorque(torque);
    else
        rb->applyTorqueImpulse(torque);
}

// Mass ---------------------------------------------------------------------------------------------------

void Rigidbody::SetMass(float kg) {
    // Written as a negated test so that NaN is caught together with zero and negative values.
    if (!(kg > 0)) kg = 1e-7f;
    if (kg == mass_) return;
    mass_ = kg;
    if (object_) ApplyMassProperties(false);
}

void Rigidbody::SetCenterOfMass(const Vector3& local) {
    // The work is skipped only if the centre was already set by hand and the built frame uses it.
    // Leaving automatic mode with the same value still goes through ApplyMassProperties.
    const bool same = !automaticCom_ && local == com_ && local == builtCom_;
    automaticCom_ = false;
    com_ = local;
    if (same || !object_) return;
    ApplyMassProperties(true);
}

void Rigidbody::ResetCenterOfMass() {
    // The centre is computed from the shapes again, now or, without a body, when
    // ApplyMassProperties first runs.
    automaticCom_ = true;
    if (object_) ApplyMassProperties(true);
}

Vector3 Rigidbody::worldCenterOfMass() const {
    if (!body()) return transform().TransformPoint(com_);
    return FromBt(body()->getCenterOfMassPosition());
}

// Settings -----------------------------------------------------------------------------------------------

void Rigidbody::SetDrag(float d) {
    // The raw value is stored, while the simulation gets it clamped to zero or more.
    drag_ = d;
    if (object_) object_->drag = std::max(d, 0.0f);
}

void Rigidbody::SetAngularDrag(float d) {
    angularDrag_ = d;
    if (object_) object_->angularDrag = std::max(d, 0.0f);
}

void Rigidbody::SetMaxAngularVelocity(float w) {
    maxAngularVelocity_ = w;
    if (object_) ApplyFlags();
}

void Rigidbody::SetUseGravity(bool g) {
    useGravity_ = g;
    if (object_) ApplyFlags();
}

void Rigidbody::SetIsKinematic(bool k) {
    if (k == isKinematic_) return;
    isKinematic_ = k;
    // Old motion is cleared on the switch to kinematic, so the body does not keep drifting with
    // it. The flag is already set by the time BodyChanged runs, so that call sees the new state.
    if (k && body()) {
        body()->setLinearVelocity(btVector3(0, 0, 0));
        body()->setAngularVelocity(btVector3(0, 0, 0));
    }
    if (registered_ && system_) system_->BodyChanged(*this);
}

void Rigidbody::SetConstraints(int flags) {
    constraints_ = flags;
    if (object_) ApplyFlags();
}

void Rigidbody::SetCollisionDetectionMode(CollisionDetectionMode m) {
    collisionDetectionMode_ = m;
    if (object_) ApplyFlags();
}

void Rigidbody::SetSolverIterations(int n) {
    solverIterations_ = std::max(n, 1);
    if (registered_ && system_) system_->UpdateSolverIterations();  // the body itself stays as it is
}

bool Rigidbody::IsSleeping() const { return body() && !body()->isActive(); }

void Rigidbody::Sleep() {
    if (!body() || isKinematic_) return;
    // Velocities are cleared first so the body does not resume its old motion on waking.
    body()->setLinearVelocity(btVector3(0, 0, 0));
    body()->setAngularVelocity(btVector3(0, 0, 0));
    body()->setActivationState(ISLAND_SLEEPING);
}

void Rigidbody::WakeUp() {
    if (body()) body()->activate(true);
}

// Step synchronisation -------------------------------------------------------------------------------------

void Rigidbody::SyncFromTransform() {
    btRigidBody* rb = body();
    Transform& t = transform();
    lastVelocity_ = FromBt(rb->getLinearVelocity());
    const btTransform comFrame = ToBt(builtCom_, principal_);
    if (isKinematic_) {
        if (hasMoveTarget_) {
            rb->setWorldTransform(ToBt(movePosition_, moveRotation_) * comFrame);
        } else if (t.poseVersion() != seenPoseVersion_) {
            // Bullet derives the kinematic velocity from the move, so the body pushes what it meets.
            rb->setWorldTransform(ToBt(t.position(), t.rotation()) * comFrame);
        }
    } else if (t.poseVersion() != seenPoseVersion_) {
        const btTransform frame = ToBt(t.position(), t.rotation()) * comFrame;
        // A dynamic body is teleported: its velocities stay as they are. The interpolation pose is
        // set too, so Bullet does not blend from the old place, and inertia and bounds are renewed
        // because both depend on the world pose.
        rb->setWorldTransform(frame);
        rb->setInterpolationWorldTransform(frame);
        rb->updateInertiaTensor();
        rb->activate(true);
        system_->scene().world().updateSingleAabb(rb);
    }
    seenPoseVersion_ = t.poseVersion();
}

// Finds colliders on child objects that moved, changed scale or left this body, and does the least
// work that covers it. Colliders on the body's own object are skipped.
void Rigidbody::SyncChildColliders() {
    const Transform& t = transform();
    bool moved = false, rescaled = false;
    std::vector<Collider*> strays;
    for (Collider* c : colliders_) {
        if (&c->transform() == &t || c->transform().poseVersion() == c->seenPoseVersion_) continue;
        c->seenPoseVersion_ = c->transform().poseVersion();
        if (!c->transform().IsChildOf(t)) {  // re-parented away from this body
            // Only collected here, because RemoveCollider erases from colliders_, the list this
            // loop is walking.
            strays.push_back(c);
            continue;
        }
        Vector3 p;
        Quaternion q;
        RelativePose(t, *c, p, q);
        if (!Near(Abs(c->transform().lossyScale()), c->builtScale_)) rescaled = true;
        if (Near(p, c->relPosition_) && Near(q, c->relRotation_)) continue;
        c->relPosition_ = p;
        c->relRotation_ = q;
        if (!c->isTrigger()) moved = true;
    }
    for (Collider* c : strays) system_->ReassignCollider(*c);
    if (!strays.empty()) return;
    // A new scale needs new Bullet shapes, and the rebuild reads the relative poses afresh, so it
    // covers moved colliders as well.
    if (rescaled) {
        RebuildShapes();
    } else if (moved) {
        // An automatic centre of mass shifts with the collider, so the whole mass frame is redone.
        // A centre set by hand stays, and only the child poses and the bounds are renewed.
        if (automaticCom_) {
            ApplyMassProperties(true);
        } else {
            const btTransform inv = ToBt(builtCom_, principal_).inverse();
            for (size_t i = 0; i < object_->shapes.size(); ++i) {
                auto* c = static_cast<Collider*>(object_->shapes[i]->owner);
                object_->compound->updateChildTransform(int(i), inv * ToBt(c->relPosition_, c->relRotation_), false);
            }
            object_->compound->recalculateLocalAabb();
            system_->scene().world().updateSingleAabb(body());
        }
    }
}

// Triggers are not in the compound, so Bullet does not carry them along. Each one with an object
// of its own is placed from the body's simulated pose.
void Rigidbody::UpdateTriggers() {
    const btTransform model = body()->getWorldTransform() * ToBt(builtCom_, principal_).inverse();
    for (Collider* c : colliders_) {
        if (!c->isTrigger() || !c->own_) continue;
        c->own_->object->setWorldTransform(model * ToBt(c->relPosition_, c->relRotation_));
    }
}

void Rigidbody::WriteBack() {
    Transform& t = transform();
    if (isKinematic_) {
        if (hasMoveTarget_) {
            // The target is dropped only now, after the step has used it, and the transform then
            // takes exactly the requested pose.
            hasMoveTarget_ = false;
            t.SetPositionAndRotation(movePosition_, moveRotation_);
        }
        return;
    }
    // Runs for sleeping bodies too: one step after falling asleep the previous and current pose
    // are equal, so blending between them gives no motion. The transform itself is written only
    // while the body is active.
    prevPosition_ = currPosition_;
    prevRotation_ = currRotation_;
    if (body()->isActive()) {
        const btTransform model = body()->getWorldTransform() * ToBt(builtCom_, principal_).inverse();
        currPosition_ = FromBt(model.getOrigin());
        currRotation_ = FromBt(model.getRotation());
        t.SetPositionAndRotation(currPosition_, currRotation_);
    }
}

}  // namespace engine
