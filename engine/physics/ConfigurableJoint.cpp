/*
 * Keeps one Bullet six-degree constraint in step with the joint's settings and adds springs and
 * pose correction around it. Setters store values and mostly raise a dirty flag; Prepare, run
 * before a step, then makes or re-makes the constraint, rebuilds frames and limits where flagged,
 * and applies the drives as forces. Bullet itself handles locked axes and hard limits, while
 * drives and soft linear limits are computed here from the bodies' current poses and velocities.
 * Project runs after the step and moves the body back if locked axes have drifted too far. Both
 * halves share the two stored joint frames, which define the rest pose.
 */
#include "engine/physics/ConfigurableJoint.h"

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>

#include <algorithm>
#include <cmath>

#include "engine/core/World.h"
#include "engine/physics/PhysicsMath.h"
#include "engine/physics/PhysicsScene.h"
#include "engine/physics/PhysicsSystem.h"
#include "engine/physics/Rigidbody.h"

namespace engine {

namespace {

constexpr float kDeg2Rad = 0.017453292519943295f;

// Backward-Euler spring-damper along one direction: stable for any stiffness. `invMass` is the pair's
// inverse effective mass (or inertia) along that direction; error = target − position.
float DriveForce(float spring, float damper, float error, float targetVelocity, float velocity, float invMass,
                 float dt) {
    // The force uses the velocity and position at the end of the step: f = spring·(error − dt·v')
    // + damper·(target − v') with v' = v + f·dt·invMass. Solving for f gives the division below.
    // With spring 100, error 0.1, no damper, velocity 0, invMass 1 and dt 0.02, b is 2 and f is 10
    // / 1.04, about 9.6.
    const float b = damper + dt * spring;
    const float f = (spring * error + damper * targetVelocity - b * velocity) / (1.0f + b * dt * invMass);
    // A NaN or infinite force would spread into the body's velocity and pose, so it is dropped.
    return std::isfinite(f) ? f : 0.0f;
}

// A damper without a spring still counts, which allows a pure velocity drive.
bool Active(const JointDrive& d) { return d.positionSpring > 0 || d.positionDamper > 0; }

// Builds a right-handed orthonormal basis from two directions that need not be perpendicular or of
// unit length, and returns the rotation from joint axes to the space the directions are given in.
Quaternion BasisRotation(Vector3 x, Vector3 y) {
    x = x.Normalized();
    // A zero axis cannot be normalised to length 1, so X stands in for it.
    if (x.SqrMagnitude() < 0.5f) x = Vector3{1, 0, 0};
    // Removes the part of y along x. If almost nothing is left the two were parallel, and a
    // replacement is picked that is not close to x: with both at (0, 1, 0), x.y is 1, so Z is
    // used.
    y = y - x * Vector3::Dot(x, y);
    if (y.SqrMagnitude() < 1e-8f) {
        y = std::fabs(x.y) < 0.9f ? Vector3{0, 1, 0} : Vector3{0, 0, 1};
        y = y - x * Vector3::Dot(x, y);
    }
    y = y.Normalized();
    const Vector3 z = Vector3::Cross(x, y);
    // btMatrix3x3 takes its elements row by row, so this order puts x, y and z in the columns.
    btMatrix3x3 m(x.x, y.x, z.x, x.y, y.y, z.y, x.z, y.z, z.z);
    btQuaternion q;
    m.getRotation(q);
    return FromBt(q);
}

}  // namespace

ConfigurableJoint::ConfigurableJoint() = default;

ConfigurableJoint::~ConfigurableJoint() {
    if (registered_ && system_) system_->Unregister(*this);
}

// Registers without building anything; the constraint appears in the next Prepare that finds
// usable bodies.
void ConfigurableJoint::OnEnable() { PhysicsSystem::Of(world()).Register(*this); }

void ConfigurableJoint::OnDisable() {
    if (system_) system_->Unregister(*this);
}

// Values written through these member pointers bypass the setters and raise no dirty flag. The
// flags start out true, so values filled in before the first Prepare are still picked up.
void ConfigurableJoint::Fields(FieldList<ConfigurableJoint>& f) {
    using J = ConfigurableJoint;
    f("connectedBody", &J::connectedBody_)("anchor", &J::anchor_)("connectedAnchor", &J::connectedAnchor_)(
        "autoConfigureConnectedAnchor", &J::autoConfigureConnectedAnchor_)("axis", &J::axis_)(
        "secondaryAxis", &J::secondaryAxis_)("linearLimit", &J::linearLimit_)("linearLimitSpring", &J::linearLimitSpring_)(
        "lowAngularXLimit", &J::lowAngularXLimit_)("highAngularXLimit", &J::highAngularXLimit_)(
        "angularYLimit", &J::angularYLimit_)("angularZLimit", &J::angularZLimit_)("xDrive", &J::xDrive_)(
        "yDrive", &J::yDrive_)("zDrive", &J::zDrive_)("angularXDrive", &J::angularXDrive_)(
        "angularYZDrive", &J::angularYZDrive_)("slerpDrive", &J::slerpDrive_)("rotationDriveMode", &J::rotationDriveMode_)(
        "targetPosition", &J::targetPosition_)("targetVelocity", &J::targetVelocity_)(
        "targetRotation", &J::targetRotation_)("targetAngularVelocity", &J::targetAngularVelocity_)(
        "configuredInWorldSpace", &J::configuredInWorldSpace_)("swapBodies", &J::swapBodies_)(
        "enableCollision", &J::enableCollision_)("projectionMode", &J::projectionMode_)(
        "projectionDistance", &J::projectionDistance_)("projectionAngle", &J::projectionAngle_)(
        "enablePreprocessing", &J::enablePreprocessing_);
    f("xMotion", &J::xMotion_)("yMotion", &J::yMotion_)("zMotion", &J::zMotion_)("angularXMotion", &J::angularXMotion_)(
        "angularYMotion", &J::angularYMotion_)("angularZMotion", &J::angularZMotion_);
}

// Prepare notices the new body by comparing it with builtB_; the flag additionally makes the
// re-made joint take a new rest pose instead of keeping the old one.
void ConfigurableJoint::SetConnectedBody(Rigidbody* body) {
    connectedBody_ = Ref<Rigidbody>(body);
    framesDirty_ = true;
}

void ConfigurableJoint::SetAnchor(const Vector3& a) {
    anchor_ = a;
    framesDirty_ = true;
}

// Takes effect with autoConfigureConnectedAnchor off; with it on, BuildFrames overwrites this
// value.
void ConfigurableJoint::SetConnectedAnchor(const Vector3& a) {
    connectedAnchor_ = a;
    framesDirty_ = true;
}

void ConfigurableJoint::SetAutoConfigureConnectedAnchor(bool on) {
    autoConfigureConnectedAnchor_ = on;
    framesDirty_ = true;
}

// There is no equality check: setting the same axis again still takes the bodies' current relative
// pose as the new rest pose.
void ConfigurableJoint::SetAxis(const Vector3& a) {
    axis_ = a;
    framesDirty_ = true;
}

void ConfigurableJoint::SetSecondaryAxis(const Vector3& a) {
    secondaryAxis_ = a;
    framesDirty_ = true;
}

// The frames stay valid, since a motion changes what may move and not where the joint sits. The
// index follows motionField: 0 to 2 linear, 3 to 5 angular.
void ConfigurableJoint::SetMotion(int axis, ConfigurableJointMotion m) {
    motionField(axis) = m;
    limitsDirty_ = true;
}

void ConfigurableJoint::SetLinearLimit(const SoftJointLimit& l) {
    linearLimit_ = l;
    limitsDirty_ = true;
}
// Going from zero to a positive spring moves the limit out of Bullet and into ApplyDrives, so the
// limits must be pushed again.
void ConfigurableJoint::SetLinearLimitSpring(const SoftJointLimitSpring& s) {
    linearLimitSpring_ = s;
    limitsDirty_ = true;
}
void ConfigurableJoint::SetLowAngularXLimit(const SoftJointLimit& l) {
    lowAngularXLimit_ = l;
    limitsDirty_ = true;
}
void ConfigurableJoint::SetHighAngularXLimit(const SoftJointLimit& l) {
    highAngularXLimit_ = l;
    limitsDirty_ = true;
}
void ConfigurableJoint::SetAngularYLimit(const SoftJointLimit& l) {
    angularYLimit_ = l;
    limitsDirty_ = true;
}
void ConfigurableJoint::SetAngularZLimit(const SoftJointLimit& l) {
    angularZLimit_ = l;
    limitsDirty_ = true;
}

void ConfigurableJoint::SetConfiguredInWorldSpace(bool on) {
    configuredInWorldSpace_ = on;
    framesDirty_ = true;
}

void ConfigurableJoint::SetSwapBodies(bool on) {
    swapBodies_ = on;
    framesDirty_ = true;
}

// Needs no flag: Prepare compares the value with builtCollision_ and re-makes the constraint,
// keeping the rest pose.
void ConfigurableJoint::SetEnableCollision(bool on) { enableCollision_ = on; }

Rigidbody* ConfigurableJoint::ownBody() const {
    Rigidbody* b = GetComponent<Rigidbody>();
    return b && b->live() ? b : nullptr;
}

// The world holds a plain pointer to the constraint, so it is removed there before being
// destroyed. The frame flags are left alone, which lets a later re-make reuse the same rest pose.
void ConfigurableJoint::Release() {
    if (constraint_ && system_) system_->scene().world().removeConstraint(constraint_.get());
    constraint_.reset();
    builtA_ = builtB_ = nullptr;
}

// Frames ---------------------------------------------------------------------------------------------------

void ConfigurableJoint::BuildFrames() {
    // The own body is used without a check, so callers must have made sure it exists, as Prepare
    // does.
    Rigidbody* a = ownBody();
    Rigidbody* b = connectedBody_.get();
    const Quaternion qa = a->rotation();
    const Vector3 pa = a->position();
    Vector3 x = axis_, y = secondaryAxis_;
    // World directions are turned into the body's local axes, because frame A is stored relative
    // to the body.
    if (configuredInWorldSpace_) {
        x = Quaternion::Inverse(qa) * x;
        y = Quaternion::Inverse(qa) * y;
    }
    frameARot_ = BasisRotation(x, y);
    // The scale is applied here once, so the stored frame is in unscaled units and can be combined
    // with plain rigid poses.
    frameAPos_ = Vector3::Scale(a->transform().lossyScale(), anchor_);
    const btTransform worldA = ToBt(pa, qa) * ToBt(frameAPos_, frameARot_);
    // Frame B is frame A as seen from the other body, or from the world. Both frames therefore
    // coincide at this moment, which is what makes the current pose the rest pose.
    btTransform fb = worldA;
    if (b) fb = ToBt(b->position(), b->rotation()).inverse() * worldA;
    if (autoConfigureConnectedAnchor_) {
        const Vector3 o = FromBt(fb.getOrigin());
        if (b) {
            const Vector3 s = b->transform().lossyScale();
            // The anchor is written back in the connected body's scaled local units, so an offset
            // of 1 under a scale of 2 is stored as 0.5. A zero scale component gives 0 instead of
            // a division by zero.
            connectedAnchor_ = Vector3{s.x != 0 ? o.x / s.x : 0, s.y != 0 ? o.y / s.y : 0, s.z != 0 ? o.z / s.z : 0};
        } else {
            connectedAnchor_ = o;
        }
    } else {
        // Only the origin is replaced; the rotation still comes from the current pose. If the
        // given anchors do not meet, the joint starts with an offset.
        fb.setOrigin(ToBt(b ? Vector3::Scale(b->transform().lossyScale(), connectedAnchor_) : connectedAnchor_));
    }
    frameBPos_ = FromBt(fb.getOrigin());
    frameBRot_ = FromBt(fb.getRotation());
    framesDirty_ = false;
}

// Bullet's frames live in the bodies' centre-of-mass frames; ours in the objects' frames.
void ConfigurableJoint::PushFrames() {
    Rigidbody* a = builtA_;
    Rigidbody* b = builtB_;
    const btTransform fa = ToBt(a->builtCom_, a->principal_).inverse() * ToBt(frameAPos_, frameARot_);
    const btTransform fb = (b ? ToBt(b->builtCom_, b->principal_).inverse() : btTransform::getIdentity()) *
                           ToBt(frameBPos_, frameBRot_);
    // Bullet measures its frame B relative to its frame A: the moving side is B.
    if (swapBodies_)
        constraint_->setFrames(fa, fb);
    else
        constraint_->setFrames(fb, fa);
    // Prepare compares these with the bodies' counters and calls PushFrames again on a mismatch.
    revisionA_ = a->frameRevision_;
    revisionB_ = b ? b->frameRevision_ : 0;
}

// For Bullet a lower bound above the upper one means free, equal bounds mean locked, and lower
// below upper is a range. That is why free axes get 1 and −1.
void ConfigurableJoint::ApplyLimits() {
    auto* c = constraint_.get();
    for (int i = 0; i < 3; ++i) {
        switch (motionAt(i)) {
            case ConfigurableJointMotion::Locked: c->setLimit(i, 0, 0); break;
            case ConfigurableJointMotion::Free: c->setLimit(i, 1, -1); break;
            case ConfigurableJointMotion::Limited:
                if (linearLimitSpring_.spring > 0) {
                    c->setLimit(i, 1, -1);  // soft: our spring acts past the limit
                } else {
                    const float l = std::fabs(linearLimit_.limit);
                    c->setLimit(i, -l, l);
                    c->setBounce(i, std::clamp(linearLimit_.bounciness, 0.0f, 1.0f));
                }
                break;
        }
    }
    for (int j = 0; j < 3; ++j) {
        const int i = 3 + j;
        // Equal zeros are already the locked setting, so the Locked case has nothing to add.
        float lo = 0, hi = 0;
        switch (motionAt(i)) {
            case ConfigurableJointMotion::Locked: break;
            case ConfigurableJointMotion::Free: lo = 1, hi = -1; break;
            case ConfigurableJointMotion::Limited:
                if (j == 0) {
                    // Bullet measures the angle the other way round: a turn by +a about X reads −a.
                    lo = -highAngularXLimit_.limit * kDeg2Rad;
                    // Negating also swaps the ends: low −20° and high 45° become the range −45° to
                    // 20°.
                    hi = -lowAngularXLimit_.limit * kDeg2Rad;
                    c->setBounce(i, std::clamp(lowAngularXLimit_.bounciness, 0.0f, 1.0f));
                } else {
                    // The middle Euler axis of Bullet's decomposition is limited to ±90°.
                    const float deg = std::fabs(j == 1 ? angularYLimit_.limit : angularZLimit_.limit);
                    // A Y limit of 120° is cut to 89°, while the same limit on Z stays at 120°.
                    hi = std::min(deg, j == 1 ? 89.0f : 180.0f) * kDeg2Rad;
                    lo = -hi;
                }
                break;
        }
        c->setLimit(i, lo, hi);
    }
    limitsDirty_ = false;
}

void ConfigurableJoint::Prepare(float dt) {
    Rigidbody* a = ownBody();
    Rigidbody* b = connectedBody_.get();
    // A reference that is set but yields no live body differs from no reference at all. Without
    // this test, a joint whose partner is unavailable would be pinned to the world.
    const bool connectedMissing = connectedBody_ && (!b || !b->live());
    if (!a || connectedMissing || a == b) {
        Release();
        return;
    }
    // Bullet takes the two bodies and their order at construction and the collision setting at
    // addConstraint, so a change in these needs a new constraint.
    if (constraint_ && (builtA_ != a || builtB_ != b || builtSwap_ != swapBodies_ || builtCollision_ != enableCollision_))
        Release();
    PhysicsScene& scene = system_->scene();
    if (!constraint_) {
        // Re-made joints (a body switched kinematic, say) keep their rest pose unless it was changed.
        if (framesDirty_ || !framesBuilt_) BuildFrames();
        framesBuilt_ = true;
        btRigidBody& ra = *a->body();
        btRigidBody& rb = b ? *b->body() : scene.fixedBody();
        // Identity frames are placeholders; PushFrames sets the real ones below, before the
        // constraint enters the world.
        const btTransform id = btTransform::getIdentity();
        if (swapBodies_)
            constraint_ = std::make_unique<btGeneric6DofSpring2Constraint>(ra, rb, id, id, RO_XYZ);
        else
            constraint_ = std::make_unique<btGeneric6DofSpring2Constraint>(rb, ra, id, id, RO_XYZ);
        // PushFrames reads builtA_ and builtB_, so they must be set before it is called.
        builtA_ = a;
        builtB_ = b;
        builtSwap_ = swapBodies_;
        builtCollision_ = enableCollision_;
        PushFrames();
        // The more demanding body decides; the world side counts as 1.
        constraint_->setOverrideNumSolverIterations(std::max(a->solverIterations(), b ? b->solverIterations() : 1));
        // The second argument disables collisions between the linked bodies, hence the negation.
        scene.world().addConstraint(constraint_.get(), !enableCollision_);
        // A new constraint knows nothing of the configured limits, even if they have not changed
        // since the last one.
        limitsDirty_ = true;
    } else if (framesDirty_) {
        BuildFrames();
        PushFrames();
    } else if (revisionA_ != a->frameRevision_ || (b && revisionB_ != b->frameRevision_)) {
        // A body's centre-of-mass frame changed but the joint did not, so the stored frames are
        // converted again and the rest pose is kept.
        PushFrames();
    }
    if (limitsDirty_) ApplyLimits();
    ApplyDrives(dt);
}

// Drives ---------------------------------------------------------------------------------------------------

void ConfigurableJoint::ApplyDrives(float dt) {
    // A soft linear limit needs the linear part even when no drive is active.
    const bool linear = Active(xDrive_) || Active(yDrive_) || Active(zDrive_) || linearLimitSpring_.spring > 0;
    const bool angular = rotationDriveMode_ == RotationDriveMode::Slerp
                             ? Active(slerpDrive_)
                             : Active(angularXDrive_) || Active(angularYZDrive_);
    if (!linear && !angular) return;

    // P is the reference side, Q the side the motions describe.
    Rigidbody* own = builtA_;
    Rigidbody* other = builtB_;
    btRigidBody* p = other ? other->body() : &system_->scene().fixedBody();
    btRigidBody* q = own->body();
    btTransform fp = ToBt(frameBPos_, frameBRot_), fq = ToBt(frameAPos_, frameARot_);
    btTransform mp = other ? ToBt(other->position(), other->rotation()) : btTransform::getIdentity();
    btTransform mq = ToBt(own->position(), own->rotation());
    // Body, frame and pose must be swapped together, or one side's anchor would be combined with
    // the other side's pose.
    if (swapBodies_) {
        std::swap(p, q);
        std::swap(fp, fq);
        std::swap(mp, mq);
    }
    const btTransform tp = mp * fp;  // world joint frames
    const btTransform tq = mq * fq;
    const btMatrix3x3& basis = tp.getBasis();

    // Velocities the step would reach without the drive (gravity and the forces added so far), so that a
    // drive holding a weight settles exactly where spring × error = weight.
    const btVector3 g = system_->scene().world().getGravity();
    // For example, a 2 kg body hanging on a spring of 100 under gravity 9.81 comes to rest at an
    // error of 0.1962, where 100 × 0.1962 equals its weight. With the plain velocity, the implicit
    // damping term would shift that point.
    auto freeLinear = [&](const btRigidBody* b) {
        if (b->isStaticOrKinematicObject()) return b->getLinearVelocity();
        const bool gravity = !(b->getFlags() & BT_DISABLE_WORLD_GRAVITY);
        return b->getLinearVelocity() + (b->getTotalForce() * b->getInvMass() + (gravity ? g : btVector3(0, 0, 0))) * dt;
    };
    auto freeAngular = [&](const btRigidBody* b) {
        if (b->isStaticOrKinematicObject()) return b->getAngularVelocity();
        return b->getAngularVelocity() + b->getInvInertiaTensorWorld() * b->getTotalTorque() * dt;
    };
    // Taken once, before forces are applied below, so the angular part does not see the torque
    // that the linear part adds.
    const btVector3 wq = freeAngular(q), wp = freeAngular(p);

    if (linear) {
        const btVector3 anchorP = tp.getOrigin(), anchorQ = tq.getOrigin();
        // The transposed basis is its inverse, so offset and velocity are expressed along the
        // reference side's joint axes.
        const btVector3 offset = basis.transpose() * (anchorQ - anchorP);
        // These are the velocities of the two anchor points, including what each body's spin adds
        // at its distance from the centre of mass.
        const btVector3 vel = basis.transpose() *
                              ((freeLinear(q) + wq.cross(anchorQ - q->getCenterOfMassPosition())) -
                               (freeLinear(p) + wp.cross(anchorP - p->getCenterOfMassPosition())));
        const JointDrive* drives[3] = {&xDrive_, &yDrive_, &zDrive_};
        btVector3 force(0, 0, 0);
        for (int i = 0; i < 3; ++i) {
            if (motionAt(i) == ConfigurableJointMotion::Locked) continue;
            const btVector3 n = basis.getColumn(i);
            const float invMass = q->computeImpulseDenominator(anchorQ, n) + p->computeImpulseDenominator(anchorP, n);
            // Neither side can be moved along this axis, and dividing by zero would follow.
            if (invMass <= 0) continue;
            // The drive and a soft limit act together as one spring-damper (solved at once, so gravity
            // is accounted for once).
            const JointDrive& d = *drives[i];
            float spring = 0, damper = 0, springTimesError = 0, damperTimesTarget = 0;
            float bound = physics_defaults::kInfinity;
            if (Active(d)) {
                // Multiplying by the effective mass turns accelerations into forces: with invMass
                // 0.5 a spring of 100 acts as 200.
                const float scale = d.useAcceleration ? 1.0f / invMass : 1.0f;
                spring += d.positionSpring * scale;
                damper += d.positionDamper * scale;
                springTimesError += d.positionSpring * scale * (targetPosition_[i] - offset[i]);
                damperTimesTarget += d.positionDamper * scale * targetVelocity_[i];
                bound = d.maximumForce;
            }
            if (motionAt(i) == ConfigurableJointMotion::Limited && linearLimitSpring_.spring > 0) {
                const float l = std::fabs(linearLimit_.limit);
                if (std::fabs(offset[i]) > l) {
                    // Pulls back to the nearer edge, not to the centre: with limit 0.1, offset
                    // 0.15 and spring 1000 the spring term is 1000 × (−0.05) = −50.
                    const float edge = offset[i] > 0 ? l : -l;
                    spring += linearLimitSpring_.spring;
                    damper += linearLimitSpring_.damper;
                    springTimesError += linearLimitSpring_.spring * (edge - offset[i]);
                    // The drive's maximumForce must not weaken the limit, so past the edge the
                    // combined force is unbounded.
                    bound = physics_defaults::kInfinity;
                }
            }
            if (spring <= 0 && damper <= 0) continue;
            // The same formula as in DriveForce, written out because drive and limit have
            // different errors and their products are already summed.
            const float b = damper + dt * spring;
            float f = (springTimesError + damperTimesTarget - b * vel[i]) / (1.0f + b * dt * invMass);
            if (!std::isfinite(f)) continue;
            f = std::clamp(f, -bound, bound);
            force += n * f;
        }
        if (!force.isZero()) {
            // Equal and opposite forces at the two anchors; the arm is measured from each centre
            // of mass, so they also produce torque.
            q->applyForce(force, anchorQ - q->getCenterOfMassPosition());
            p->applyForce(-force, anchorP - p->getCenterOfMassPosition());
            // A sleeping body would not respond to the force until something else woke it.
            q->activate();
            p->activate();
        }
    }

    if (angular) {
        const btQuaternion rel = tp.getRotation().inverse() * tq.getRotation();
        // The rotation that takes the current orientation to the target, since err · rel = target,
        // in the reference side's axes.
        btQuaternion err = ToBt(targetRotation_).normalized() * rel.inverse();
        // A quaternion and its negative are the same rotation; the one with positive w is the
        // short way, 10° back instead of 350° forward.
        if (err.w() < 0) err = -err;
        const float s = btVector3(err.x(), err.y(), err.z()).length();
        const float angle = 2.0f * std::atan2(s, err.w());
        // Rotation vector, axis times angle. Near zero the angle is about 2s, so the factor 2
        // replaces a division by a vanishing s.
        const btVector3 theta = s > 1e-7f ? btVector3(err.x(), err.y(), err.z()) * (angle / s)
                                          : btVector3(err.x(), err.y(), err.z()) * 2.0f;
        const btVector3 w = basis.transpose() * (wq - wp);
        const bool slerp = rotationDriveMode_ == RotationDriveMode::Slerp;
        btVector3 torque(0, 0, 0);
        for (int j = 0; j < 3; ++j) {
            if (motionAt(3 + j) == ConfigurableJointMotion::Locked) continue;
            const JointDrive& d = slerp ? slerpDrive_ : (j == 0 ? angularXDrive_ : angularYZDrive_);
            if (!Active(d)) continue;
            const btVector3 n = basis.getColumn(j);
            const float invI = q->computeAngularImpulseDenominator(n) + p->computeAngularImpulseDenominator(n);
            if (invI <= 0) continue;
            const float scale = d.useAcceleration ? 1.0f / invI : 1.0f;
            torque[j] = DriveForce(d.positionSpring * scale, d.positionDamper * scale, theta[j], targetAngularVelocity_[j],
                                   w[j], invI, dt);
        }
        // Shortens the vector but keeps its direction: a Y and Z torque of (30, 40) with a maximum
        // of 25 becomes (15, 20).
        auto clampLength = [](btVector3 v, float maxLen) { return v.length() > maxLen ? v * (maxLen / v.length()) : v; };
        if (slerp) {
            torque = clampLength(torque, slerpDrive_.maximumForce);
        } else {
            // In this mode the twist has its own bound, while Y and Z share one on their combined
            // length.
            torque[0] = std::clamp(torque[0], -angularXDrive_.maximumForce, angularXDrive_.maximumForce);
            const btVector3 yz = clampLength(btVector3(0, torque[1], torque[2]), angularYZDrive_.maximumForce);
            torque[1] = yz[1];
            torque[2] = yz[2];
        }
        if (!torque.isZero()) {
            const btVector3 tw = basis * torque;
            q->applyTorque(tw);
            p->applyTorque(-tw);
            q->activate();
            p->activate();
        }
    }
}

void ConfigurableJoint::Project() {
    if (projectionMode_ != JointProjectionMode::PositionAndRotation || !constraint_) return;
    Rigidbody* own = builtA_;
    Rigidbody* other = builtB_;
    // This is the side that gets corrected. With swapped bodies and no connected body it is the
    // world, so there is nothing to move.
    Rigidbody* moving = swapBodies_ ? other : own;
    if (!moving || moving->isKinematic()) return;
    btTransform fp = ToBt(frameBPos_, frameBRot_), fq = ToBt(frameAPos_, frameARot_);
    btTransform mp = other ? ToBt(other->position(), other->rotation()) : btTransform::getIdentity();
    btTransform mq = ToBt(own->position(), own->rotation());
    if (swapBodies_) {
        std::swap(fp, fq);
        std::swap(mp, mq);
    }
    const btTransform tp = mp * fp;
    btTransform tq = mq * fq;
    bool changed = false;
    // Rotation first (only when every rotation is locked), about the anchor.
    if (motionAt(3) == ConfigurableJointMotion::Locked && motionAt(4) == ConfigurableJointMotion::Locked &&
        motionAt(5) == ConfigurableJointMotion::Locked) {
        const btQuaternion rel = tp.getRotation().inverse() * tq.getRotation();
        const float angle = rel.getAngleShortestPath();
        const float maxAngle = std::max(projectionAngle_, 0.0f) * kDeg2Rad;
        if (angle > maxAngle) {
            // Keeps the permitted part of the error: at 10° with 4° allowed, the fraction is 0.4
            // and 4° remain. Since the angle exceeds a non-negative maximum, it cannot be zero
            // here.
            const btQuaternion allowed = btQuaternion::getIdentity().slerp(rel, maxAngle / angle);
            // Changes the rotation but not the origin, so the body turns about its anchor and the
            // offset below is unaffected.
            tq.setRotation(tp.getRotation() * allowed);
            changed = true;
        }
    }
    // Then the anchor along the locked axes.
    btVector3 error(0, 0, 0);
    const btVector3 offset = tp.getBasis().transpose() * (tq.getOrigin() - tp.getOrigin());
    for (int i = 0; i < 3; ++i)
        if (motionAt(i) == ConfigurableJointMotion::Locked) error[i] = offset[i];
    const float len = error.length();
    const float maxDistance = std::max(projectionDistance_, 0.0f);
    if (len > maxDistance) {
        // Removes just the excess: an error of 0.3 with 0.1 allowed is multiplied by 2/3, which
        // leaves 0.1.
        tq.setOrigin(tq.getOrigin() - tp.getBasis() * error * (1.0f - maxDistance / len));
        changed = true;
    }
    if (!changed) return;
    // Undoes tq = mq · fq to get the object's pose from the corrected joint frame; the next
    // transform converts it to Bullet's centre-of-mass frame.
    const btTransform model = tq * fq.inverse();
    btRigidBody* rb = moving->body();
    const btTransform frame = model * ToBt(moving->builtCom_, moving->principal_);
    rb->setWorldTransform(frame);
    // Bullet interpolates from this second transform, so it has to follow or the old pose would
    // show through.
    rb->setInterpolationWorldTransform(frame);
    // The world-space inertia depends on the orientation, which may just have changed. Velocities
    // are left as the step produced them.
    rb->updateInertiaTensor();
}

// Measured as connected side to own side, whatever swapBodies says. Without a live own body the
// result is zero.
Vector3 ConfigurableJoint::currentOffset() const {
    Rigidbody* own = ownBody();
    if (!own) return Vector3{0, 0, 0};
    Rigidbody* other = connectedBody_.get();
    const btTransform tp = (other ? ToBt(other->position(), other->rotation()) : btTransform::getIdentity()) *
                           ToBt(frameBPos_, frameBRot_);
    const btTransform tq = ToBt(own->position(), own->rotation()) * ToBt(frameAPos_, frameARot_);
    return FromBt(tp.getBasis().transpose() * (tq.getOrigin() - tp.getOrigin()));
}

// Identity means the rest pose, because BuildFrames makes both joint frames coincide there. It is
// also the answer without a live own body.
Quaternion ConfigurableJoint::currentRotation() const {
    Rigidbody* own = ownBody();
    if (!own) return Quaternion::Identity();
    Rigidbody* other = connectedBody_.get();
    const btQuaternion p = (other ? ToBt(other->rotation()) : btQuaternion::getIdentity()) * ToBt(frameBRot_);
    const btQuaternion q = ToBt(own->rotation()) * ToBt(frameARot_);
    return FromBt(p.inverse() * q);
}

}  // namespace engine
