/*
 * Connects scene components to the Bullet scene: it registers colliders, bodies and joints, runs
 * each fixed step and turns touching pairs into callbacks. A collider ends up either in the
 * compound of the nearest registered body above it or in a collision object of its own, and
 * AssignCollider makes that choice real. A step runs PreStep, the scene's step and PostStep, so
 * transforms flow into Bullet and simulated poses flow back. Pose versions tell the system's own
 * transform writes from those of game code. Events are sent separately after a step, by merging
 * the new contacts with the remembered pairs.
 */
#include "engine/physics/PhysicsSystem.h"

#include <algorithm>
#include <cmath>

#include "engine/core/World.h"
#include "engine/physics/Collider.h"
#include "engine/physics/ConfigurableJoint.h"
#include "engine/physics/PhysicsMath.h"
#include "engine/physics/Rigidbody.h"

namespace engine {

namespace {

// Every World gets its physics.
[[maybe_unused]] const bool kInstalled = [] {
    // Runs during static initialisation, before any code here is called by hand. The GetSystem
    // check keeps a world that already has the system, for instance through Of(), from getting a
    // second one.
    World::AddDefaultSystem([](World& w) {
        if (!w.GetSystem<PhysicsSystem>()) w.AddSystem(std::make_unique<PhysicsSystem>());
    });
    return true;
}();

PhysicsSceneSettings DefaultSettings() {
    PhysicsSceneSettings s;
    s.gravity = btVector3(0, physics_defaults::kGravityY, 0);
    s.solverIterations = physics_defaults::kSolverIterations;
    s.bounceThreshold = physics_defaults::kBounceThreshold;
    s.staticFrictionSpeed = physics_defaults::kStaticFrictionSpeed;
    s.contactDistance = physics_defaults::kContactDistance;
    s.keepDistance = physics_defaults::kContactKeepDistance;
    return s;
}

// Turns a material into values the solver can use. No material gives the SurfaceValues defaults,
// friction 0.6 and no bounce. Friction is kept from going negative, bounciness stays within 0 to
// 1, and the combine modes are clamped to 0..3 so the cast always yields a declared CombineMode.
SurfaceValues SurfaceOf(const PhysicsMaterial* m) {
    SurfaceValues v;
    if (!m) return v;
    v.staticFriction = std::max(m->staticFriction, 0.0f);
    v.dynamicFriction = std::max(m->dynamicFriction, 0.0f);
    v.bounciness = std::clamp(m->bounciness, 0.0f, 1.0f);
    v.frictionCombine = static_cast<CombineMode>(std::clamp(int(m->frictionCombine), 0, 3));
    v.bounceCombine = static_cast<CombineMode>(std::clamp(int(m->bounceCombine), 0, 3));
    // A stiffness that is not a positive finite number leaves the surface rigid.
    if (m->edgeStiffness > 0 && std::isfinite(m->edgeStiffness)) {
        v.edgeStiffness = m->edgeStiffness;
        // Damping is only read together with a usable stiffness; a negative or non-finite damping
        // becomes 0 and the stiffness still applies.
        v.edgeDamping = std::isfinite(m->edgeDamping) ? std::max(m->edgeDamping, 0.0f) : 0.0f;
    }
    return v;
}

// How many parents the transform has.
int DepthOf(const Transform& t) {
    // A root has depth 0, its child 1. SortBodies uses this to put parents ahead of their
    // children.
    int depth = 0;
    for (const Transform* p = t.parent(); p; p = p->parent()) ++depth;
    return depth;
}

// Mirrored objects have negative scale components, while shapes are built from sizes; scale
// comparisons use the same absolute form.
Vector3 Abs(const Vector3& v) { return Vector3{std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }

// Removes the first match and keeps the order of the rest; a value that is absent is ignored.
template <class T>
void EraseValue(std::vector<T*>& v, T* x) {
    auto it = std::find(v.begin(), v.end(), x);
    if (it != v.end()) v.erase(it);
}

}  // namespace

PhysicsSystem::PhysicsSystem() : scene_(DefaultSettings()) {}

// Joints are released first, while the bodies they connect are still in the world. Collision
// objects belong to the components, so they are only taken out of the scene here, before scene_
// itself is destroyed.
PhysicsSystem::~PhysicsSystem() {
    // Components that outlive the system (world teardown) must not call back into it.
    for (ConfigurableJoint* j : joints_) {
        j->Release();
        j->registered_ = false;
        j->system_ = nullptr;
    }
    for (Collider* c : colliders_) {
        if (c->own_) scene_.Remove(*c->own_);
        c->registered_ = false;
        c->system_ = nullptr;
    }
    for (Rigidbody* b : bodies_) {
        if (b->object_) scene_.Remove(*b->object_);
        b->registered_ = false;
        b->system_ = nullptr;
    }
}

// Returns the world's system and creates it on first use. The raw pointer is taken before the move
// because AddSystem takes over the owning one.
PhysicsSystem& PhysicsSystem::Of(World& world) {
    if (auto* s = world.GetSystem<PhysicsSystem>()) return *s;
    auto owned = std::make_unique<PhysicsSystem>();
    PhysicsSystem* raw = owned.get();
    world.AddSystem(std::move(owned));
    return *raw;
}

void PhysicsSystem::OnAttach(World& world) { world_ = &world; }

// Registration ---------------------------------------------------------------------------------------------

Rigidbody* PhysicsSystem::OwnerBodyOf(Collider& c, const Rigidbody* excluding) const {
    // The walk starts at the collider's own object and goes up, so the nearest registered body
    // wins. A body that is leaving can be passed as excluding, which makes its colliders fall
    // through to the next body above, or to none.
    for (Transform* t = &c.transform(); t; t = t->parent()) {
        for (Rigidbody* b : t->sceneObject().GetComponents<Rigidbody>())
            if (b->registered_ && b != excluding) return b;
    }
    return nullptr;
}

// Builds the separate collision object of a static collider or a trigger and adds it to the scene.
// The caller must have set c.body_ first, and for a trigger on a body also relPosition_ and
// relRotation_, because the starting pose is computed from them.
void PhysicsSystem::MakeOwnObject(Collider& c) {
    auto object = std::make_unique<PhysicsObject>();
    object->kind = c.isTrigger() ? PhysicsObject::Kind::Trigger : PhysicsObject::Kind::Static;
    object->owner = &c;
    object->attachedTo = c.body_ ? c.body_->object_.get() : nullptr;
    auto shape = std::make_unique<PhysicsShape>();
    shape->owner = &c;
    shape->id = c.id_;
    // Remembered so that PreStep can tell a rescale, which needs a new shape, from a plain move.
    c.builtScale_ = Abs(c.transform().lossyScale());
    shape->shape = c.CreateShape(c.builtScale_);
    auto co = std::make_unique<btCollisionObject>();
    co->setCollisionShape(shape->shape.get());
    int flags = btCollisionObject::CF_STATIC_OBJECT;
    if (c.isTrigger()) {
        // Triggers report overlaps but push nothing. One attached to a body is kinematic because
        // it moves with that body; a free one is static. Bullet skips pairs in which both objects
        // are inactive, so deactivation is disabled to keep overlaps with sleeping bodies alive.
        flags = btCollisionObject::CF_NO_CONTACT_RESPONSE |
                (object->attachedTo ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT);
        co->forceActivationState(DISABLE_DEACTIVATION);
    }
    co->setCollisionFlags(flags);
    if (c.body_) {
        // Bullet places a body by its centre of mass and principal axes, so that local frame is
        // undone before the collider's offset is applied. Without rotation, a centre of mass at
        // (0,1,0) in the body and (0,5,0) in the world gives a model origin of (0,4,0); a collider
        // at relative (0,0,2) then lands at (0,4,2).
        const btTransform model = c.body_->body()->getWorldTransform() *
                                  ToBt(c.body_->builtCom_, c.body_->principal_).inverse();
        co->setWorldTransform(model * ToBt(c.relPosition_, c.relRotation_));
    } else {
        co->setWorldTransform(ToBt(c.worldCenter(), c.transform().rotation()));
    }
    // Marks the current pose as handled, so the next PreStep does not take the new object for a
    // moved one.
    c.seenPoseVersion_ = c.transform().poseVersion();
    // The raw pointer is taken before the move; it stays valid because moving the unique_ptr
    // leaves the shape where it is on the heap.
    c.shape_ = shape.get();
    object->shapes.push_back(std::move(shape));
    object->object = std::move(co);
    c.own_ = std::move(object);
    scene_.Add(*c.own_);
}

// Detaches the collider from its old body and own object, then attaches it to the given body, or
// builds a static or free trigger object when body is null. Detaching always comes first, so
// calling it with the same body is a full rebuild. A trigger on a body is known to the body and
// also gets its own object.
void PhysicsSystem::AssignCollider(Collider& c, Rigidbody* body) {
    if (c.body_) {
        Rigidbody* old = c.body_;
        c.body_ = nullptr;
        old->RemoveCollider(c);
    }
    if (c.own_) {
        scene_.Remove(*c.own_);
        c.own_.reset();
    }
    c.shape_ = nullptr;
    // An unregistered collider is only detached; Unregister relies on this.
    if (!c.registered_) return;
    c.body_ = body;
    if (body) {
        body->AddCollider(c);
        if (c.isTrigger()) {
            // Stores the trigger's pose in the body's frame, undoing position and rotation but not
            // scale, so the offset stays in metres. With an unrotated body at (10,0,0) and a
            // collider centre at (12,1,0), relPosition_ is (2,1,0).
            const Quaternion inv = Quaternion::Inverse(body->transform().rotation());
            c.relRotation_ = inv * c.transform().rotation();
            c.relPosition_ = inv * (c.worldCenter() - body->transform().position());
            MakeOwnObject(c);
        }
    } else {
        MakeOwnObject(c);
    }
}

void PhysicsSystem::Register(Collider& c) {
    if (c.registered_) return;
    c.system_ = this;
    // Id 0 means none given yet. An existing id is kept, so exemptions keyed by it survive
    // unregistering and registering again.
    if (!c.id_) c.id_ = NextId();
    c.registered_ = true;
    colliders_.push_back(&c);
    AssignCollider(c, OwnerBodyOf(c, nullptr));
}

void PhysicsSystem::Unregister(Collider& c) {
    if (!c.registered_) return;
    // Must be cleared before AssignCollider, which otherwise would build a fresh static object for
    // the leaving collider.
    c.registered_ = false;
    AssignCollider(c, nullptr);
    EraseValue(colliders_, &c);
}

// Looks the owning body up again and rebuilds; for changes that can alter which body the collider
// belongs to.
void PhysicsSystem::ReassignCollider(Collider& c) {
    if (c.registered_) AssignCollider(c, OwnerBodyOf(c, nullptr));
}

// Rebuilds with the same owner. The pointer is passed by value, so AssignCollider can clear
// c.body_ and still know the body.
void PhysicsSystem::RefreshCollider(Collider& c) {
    if (!c.registered_) return;
    AssignCollider(c, c.body_);
}

void PhysicsSystem::Register(Rigidbody& b) {
    if (b.registered_) return;
    b.system_ = this;
    b.Build();
    // Set before the loop below, since OwnerBodyOf only considers registered bodies and would not
    // find this one.
    b.registered_ = true;
    bodies_.push_back(&b);
    bodiesUnsorted_ = true;
    for (Collider* c : b.sceneObject().GetComponentsInChildren<Collider>(true)) {
        if (!c->registered_) continue;
        // The nearest owner is looked up per collider, so those below a nested body stay with that
        // body.
        Rigidbody* owner = OwnerBodyOf(*c, nullptr);
        if (owner != c->body_) AssignCollider(*c, owner);
    }
    b.RebuildShapes();
    scene_.Add(*b.object_);
    b.ApplyFlags();
    UpdateSolverIterations();
}

// The flag goes first so lookups no longer find this body. Joints let go before the body leaves
// the world, since their constraints refer to it, and its colliders then move to the next body
// above or become static.
void PhysicsSystem::Unregister(Rigidbody& b) {
    if (!b.registered_) return;
    b.registered_ = false;
    for (ConfigurableJoint* j : joints_)
        if (j->builtA_ == &b || j->builtB_ == &b) j->Release();
    scene_.Remove(*b.object_);
    // A copy, because each AssignCollider call makes this body remove the collider from its own
    // list.
    const std::vector<Collider*> colliders = b.colliders_;
    for (Collider* c : colliders) AssignCollider(*c, OwnerBodyOf(*c, &b));
    EraseValue(bodies_, &b);
    UpdateSolverIterations();
}

// Takes the body out, recomputes its mass properties and adds it again. Released joints stay
// listed, so the next PreStep calls Prepare on them.
void PhysicsSystem::BodyChanged(Rigidbody& b) {
    if (!b.registered_) return;
    for (ConfigurableJoint* j : joints_)
        if (j->builtA_ == &b || j->builtB_ == &b) j->Release();
    // Bullet sorts bodies into static, kinematic and dynamic when they are added.
    scene_.Remove(*b.object_);
    b.ApplyMassProperties(false);
    scene_.Add(*b.object_);
}

// Only lists the joint; the work on the constraint is left to Prepare in the next PreStep.
void PhysicsSystem::Register(ConfigurableJoint& j) {
    if (j.registered_) return;
    j.system_ = this;
    j.registered_ = true;
    joints_.push_back(&j);
}

void PhysicsSystem::Unregister(ConfigurableJoint& j) {
    if (!j.registered_) return;
    j.Release();
    j.registered_ = false;
    EraseValue(joints_, &j);
}

// The iteration count applies to the whole world, so the most demanding body decides: requests of
// 6 and 12 give 12. It is at least 1 with bodies present and falls back to the default with none.
void PhysicsSystem::UpdateSolverIterations() {
    int n = 1;
    for (Rigidbody* b : bodies_) n = std::max(n, b->solverIterations());
    if (bodies_.empty()) n = physics_defaults::kSolverIterations;
    scene_.SetSolverIterations(n);
}

// Writing a parent's transform moves its children, so bodies are handled parents first. The stable
// sort keeps the existing order among bodies of equal depth.
void PhysicsSystem::SortBodies() {
    for (Rigidbody* b : bodies_) b->depth_ = DepthOf(b->transform());
    std::stable_sort(bodies_.begin(), bodies_.end(), [](Rigidbody* a, Rigidbody* b) { return a->depth_ < b->depth_; });
    bodiesUnsorted_ = false;
}

// Settings and queries ---------------------------------------------------------------------------------------

Vector3 PhysicsSystem::gravity() const { return FromBt(const_cast<PhysicsScene&>(scene_).world().getGravity()); }

void PhysicsSystem::SetGravity(const Vector3& g) {
    scene_.SetGravity(ToBt(g));
    for (Rigidbody* b : bodies_) b->ApplyFlags();  // sleeping bodies too
}

void PhysicsSystem::IgnoreCollision(Collider& a, Collider& b, bool ignore) {
    // Ids are handed out here too, so an exemption can be set before either collider is
    // registered.
    if (!a.id_) a.id_ = NextId();
    if (!b.id_) b.id_ = NextId();
    if (&a == &b || scene_.IsIgnored(a.id_, b.id_) == ignore) return;
    scene_.SetIgnored(a.id_, b.id_, ignore);
    // Pairs already found keep their algorithms: drop them so the exemption acts at once.
    for (Collider* c : {&a, &b}) {
        if (!c->registered_) continue;
        if (c->own_) scene_.DropPairs(*c->own_);
        if (c->body_) scene_.DropPairs(*c->body_->object_);
    }
}

// A collider without an id cannot be part of an exemption.
bool PhysicsSystem::GetIgnoreCollision(const Collider& a, const Collider& b) const {
    return a.id_ && b.id_ && scene_.IsIgnored(a.id_, b.id_);
}

// The global trigger setting is read once, when the filter is made. Bit n of the mask admits layer
// n, so a mask of 8 admits only layer 3; layers outside 0..31 are rejected before the shift, which
// would be undefined for them. The owner cast relies on shapes carrying their Collider as owner.
PhysicsScene::ShapeFilter PhysicsSystem::QueryFilter(unsigned layerMask, QueryTriggerInteraction triggers) const {
    const bool seeTriggers = triggers == QueryTriggerInteraction::UseGlobal ? queriesHitTriggers_
                                                                            : triggers == QueryTriggerInteraction::Collide;
    return [layerMask, seeTriggers](const PhysicsObject&, const PhysicsShape& s) {
        const Collider& c = *static_cast<const Collider*>(s.owner);
        const int layer = c.sceneObject().layer;
        if (layer < 0 || layer > 31 || !((layerMask >> layer) & 1u)) return false;
        return seeTriggers || !c.isTrigger();
    };
}

RaycastHit PhysicsSystem::ToHit(const ShapeHit& h) const {
    RaycastHit r;
    r.point = FromBt(h.point);
    r.normal = FromBt(h.normal);
    r.distance = h.distance;
    r.collider = static_cast<Collider*>(h.shape->owner);
    r.rigidbody = r.collider->attachedRigidbody();
    // A hit on a body's collider reports the body's transform, even when the collider sits on a
    // child.
    r.transform = r.rigidbody ? &r.rigidbody->transform() : &r.collider->transform();
    return r;
}

bool PhysicsSystem::Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit, float maxDistance,
                            unsigned layerMask, QueryTriggerInteraction triggers) const {
    const Vector3 dir = direction.Normalized();
    // A usable direction has squared length 1 after normalising and a zero one stays below 0.5.
    // Writing the distance test as a negated comparison also rejects NaN, while infinity passes.
    // On any failure hit is left untouched.
    if (dir.SqrMagnitude() < 0.5f || !(maxDistance >= 0)) return false;
    const PhysicsScene::ShapeFilter filter = QueryFilter(layerMask, triggers);
    ShapeHit h;
    if (!scene_.RaycastClosest(ToBt(origin), ToBt(dir), maxDistance, filter, h)) return false;
    hit = ToHit(h);
    return true;
}

std::vector<RaycastHit> PhysicsSystem::RaycastAll(const Vector3& origin, const Vector3& direction, float maxDistance,
                                                  unsigned layerMask, QueryTriggerInteraction triggers) const {
    std::vector<RaycastHit> out;
    const Vector3 dir = direction.Normalized();
    if (dir.SqrMagnitude() < 0.5f || !(maxDistance >= 0)) return out;
    const PhysicsScene::ShapeFilter filter = QueryFilter(layerMask, triggers);
    std::vector<ShapeHit> hits;
    // Hits arrive nearest first and keep that order in the result.
    scene_.RaycastAll(ToBt(origin), ToBt(dir), maxDistance, filter, hits);
    out.reserve(hits.size());
    for (const ShapeHit& h : hits) out.push_back(ToHit(h));
    return out;
}

// The step ------------------------------------------------------------------------------------------------

void PhysicsSystem::PreStep(float dt) {
    if (bodiesUnsorted_) SortBodies();
    for (Collider* c : colliders_) {
        // Read from the material every step, so edits to a shared material take effect without a
        // rebuild.
        if (c->shape_) c->shape_->surface = SurfaceOf(c->material_.get());
        // Static colliders follow their transforms (a moved or rescaled static object).
        if (c->body_ || !c->own_ || c->transform().poseVersion() == c->seenPoseVersion_) continue;
        c->seenPoseVersion_ = c->transform().poseVersion();
        if (OwnerBodyOf(*c, nullptr)) {  // re-parented under a body: it joins that body's compound
            ReassignCollider(*c);
            continue;
        }
        // The threshold is a squared length, so scale differences up to about 1e-6 count as
        // unchanged. The owner lookup above found no body, hence the null passed on.
        if ((Abs(c->transform().lossyScale()) - c->builtScale_).SqrMagnitude() > 1e-12f) {
            AssignCollider(*c, nullptr);
            // The rebuild made a new shape with default surface values, and the refresh at the top
            // of the loop has already passed.
            c->shape_->surface = SurfaceOf(c->material_.get());
            continue;
        }
        c->own_->object->setWorldTransform(ToBt(c->worldCenter(), c->transform().rotation()));
        // Changing the transform alone leaves the broadphase bounds at the old place.
        scene_.world().updateSingleAabb(c->own_->object.get());
    }
    for (Rigidbody* b : bodies_) {
        // A moved body may have been re-parented: parents must still write back first.
        if (b->transform().poseVersion() != b->seenPoseVersion_ && DepthOf(b->transform()) != b->depth_)
            bodiesUnsorted_ = true;
        b->SyncFromTransform();
        b->SyncChildColliders();
        b->UpdateTriggers();
    }
    // Sorted after the loop, because reordering bodies_ while iterating over it could skip or
    // repeat bodies. PostStep needs the new order.
    if (bodiesUnsorted_) SortBodies();
    // Joints come last so that they see bodies already synced with their transforms.
    for (ConfigurableJoint* j : joints_) j->Prepare(dt);
}

void PhysicsSystem::PostStep() {
    // Joints correct the bodies before the poses are written to the transforms; the other way
    // round, the corrections would miss this step's write-back.
    for (ConfigurableJoint* j : joints_) j->Project();
    for (Rigidbody* b : bodies_) b->WriteBack();
    // Parents wrote first, so every child's pose is final now.
    for (Rigidbody* b : bodies_) b->seenPoseVersion_ = b->transform().poseVersion();
}

void PhysicsSystem::Simulate(float dt) {
    PreStep(dt);
    scene_.Step(dt);
    PostStep();
    // Lets DispatchEvents know that there are new contacts. Calling Simulate directly sends no
    // events by itself.
    stepped_ = true;
}

void PhysicsSystem::OnPhysicsStep(float dt) { Simulate(dt); }

void PhysicsSystem::AfterPhysicsStep() { DispatchEvents(); }

// Drawn poses --------------------------------------------------------------------------------------------

void PhysicsSystem::BeforePhysics() {
    // Put drawn (interpolated) bodies back on their simulated poses unless game code moved them since.
    if (!anyInterpolated_) return;
    // A version equal to the one recorded in OnInput means nobody touched the drawn pose.
    // Otherwise the body keeps the pose game code gave it, and its unchanged seenPoseVersion_
    // makes it count as moved.
    for (Rigidbody* b : bodies_) {
        if (b->isKinematic_ || !b->drawnPoseVersion_ || b->drawnPoseVersion_ != b->transform().poseVersion()) {
            b->drawnPoseVersion_ = 0;
            continue;
        }
        b->transform().SetPositionAndRotation(b->currPosition_, b->currRotation_);
    }
    // Restoring the pose changed the version; recording it keeps PreStep from treating the restore
    // as a move. This waits until all poses are written.
    for (Rigidbody* b : bodies_) {
        if (b->drawnPoseVersion_) b->seenPoseVersion_ = b->transform().poseVersion();
        b->drawnPoseVersion_ = 0;
    }
}

void PhysicsSystem::OnInput() {
    anyInterpolated_ = false;
    for (Rigidbody* b : bodies_) anyInterpolated_ |= b->interpolation_ != RigidbodyInterpolation::None && !b->isKinematic_;
    if (!anyInterpolated_ || !world_) return;
    const Time& time = world_->time();
    // The lower bound keeps the division below from hitting zero.
    const double dt = std::max(double(time.fixedDeltaTime), 1e-6);
    // Share of a fixed step elapsed since the last one. With a 0.02 s step, time 1.05 and fixed
    // time 1.04 give 0.5. The clamp limits drawing to one step.
    const float alpha = float(std::clamp((time.timeD - time.fixedTimeD) / dt, 0.0, 1.0));
    if (bodiesUnsorted_) SortBodies();
    // Every untouched body is written (parents first), so a plain child of an interpolated parent keeps its
    // simulated pose; bodies game code moved since the step are left alone and count as moved.
    for (Rigidbody* b : bodies_) {
        b->drawnPoseVersion_ = 0;
        if (b->isKinematic_ || b->transform().poseVersion() != b->seenPoseVersion_) continue;
        // A provisional mark meaning written this frame; the last loop replaces it with the real
        // version once all writes are done.
        b->drawnPoseVersion_ = 1;
        Vector3 p = b->currPosition_;
        Quaternion q = b->currRotation_;
        if (b->interpolation_ == RigidbodyInterpolation::Interpolate) {
            p = Vector3::Lerp(b->prevPosition_, b->currPosition_, alpha);
            q = Quaternion::Slerp(b->prevRotation_, b->currRotation_, alpha);
        } else if (b->interpolation_ == RigidbodyInterpolation::Extrapolate) {
            // Only the position runs ahead. At alpha 0.5 and a 0.02 s step, a body moving at 3 m/s
            // is drawn 0.03 m further on, with its rotation unchanged.
            p = b->currPosition_ + b->velocity() * float(alpha * dt);
        }
        b->transform().SetPositionAndRotation(p, q);
    }
    for (Rigidbody* b : bodies_)
        if (b->drawnPoseVersion_) b->drawnPoseVersion_ = b->transform().poseVersion();
}

// Events -------------------------------------------------------------------------------------------------

void PhysicsSystem::DispatchEvents() {
    // Without a new step the contacts would be the same, and every pair would get a second Stay.
    if (!stepped_) return;
    stepped_ = false;
    scene_.CollectContacts(contacts_);
    const size_t count = scene_.contactCount();
    nextPairs_.clear();
    ended_.clear();
    events_.clear();
    // Index into the previous pairs. Both lists are sorted by key, so one pass merges them: old
    // keys below the current one have ended, equal ones continue. PairKey puts the lower id in the
    // high half, so ids (2,5) sort before (3,4), matching the order of CollectContacts.
    size_t old = 0;
    for (size_t i = 0; i < count; ++i) {
        const ShapeContact& sc = contacts_[i];
        const uint64_t key = PairKey(sc.a->id, sc.b->id);
        while (old < pairs_.size() && pairs_[old].key < key) ended_.push_back(std::move(pairs_[old++]));
        const bool known = old < pairs_.size() && pairs_[old].key == key;
        // A pair begins touching at the contact distance and keeps touching while its points stay within the
        // keep distance, so a rolling wheel does not flicker.
        if (!known && sc.minSeparation > scene_.settings().contactDistance) continue;
        // With the header's default distances of 0.001 and 0.02, a gap of 0.01 continues a known
        // pair but cannot begin a new one.
        if (known && pairs_[old].trigger == sc.trigger) {
            nextPairs_.push_back(std::move(pairs_[old++]));
            // Events hold indices, since nextPairs_ may reallocate while growing; after the swap
            // below they index pairs_.
            events_.push_back(Event{Event::Stay, nextPairs_.size() - 1, i});
            continue;
        }
        // The pair switched between trigger and solid, so it ends in its old form and begins in
        // its new one.
        if (known) ended_.push_back(std::move(pairs_[old++]));
        nextPairs_.push_back(PairRecord{key, sc.trigger, Ref<Collider>(static_cast<Collider*>(sc.a->owner)),
                                        Ref<Collider>(static_cast<Collider*>(sc.b->owner))});
        events_.push_back(Event{Event::Begin, nextPairs_.size() - 1, i});
    }
    while (old < pairs_.size()) ended_.push_back(std::move(pairs_[old++]));
    pairs_.swap(nextPairs_);
    // Ends first (a wheel leaving one surface while resting on another still reads as touching),
    // then begins, then stays; each group in pair order.
    for (const PairRecord& r : ended_) Deliver(r, Phase::End, nullptr);
    for (const Event& e : events_)
        if (e.kind == Event::Begin) Deliver(pairs_[e.pair], Phase::Begin, &contacts_[e.contact].points);
    for (const Event& e : events_)
        if (e.kind == Event::Stay) Deliver(pairs_[e.pair], Phase::Stay, &contacts_[e.contact].points);
}

// Each side is told separately, with itself as self. The flag for side a decides the sign of the
// normals.
void PhysicsSystem::Deliver(const PairRecord& pair, Phase phase, const std::vector<ShapeContact::Point>* points) {
    Collider* a = pair.a.get();
    Collider* b = pair.b.get();
    DeliverSide(a, b, pair.trigger, phase, points, true);
    DeliverSide(b, a, pair.trigger, phase, points, false);
}

void PhysicsSystem::DeliverSide(Collider* self, Collider* other, bool trigger, Phase phase,
                                const std::vector<ShapeContact::Point>* points, bool selfIsA) {
    // A side whose collider is gone is skipped, but in a solid pair the other side is still told,
    // with a null other. Triggers need both sides and have no stay callback.
    if (!self || (trigger && (!other || phase == Phase::Stay))) return;
    SceneObject* targets[2] = {&self->sceneObject(), nullptr};
    Rigidbody* body = self->attachedRigidbody();
    // The body's object is added only if it differs from the collider's, otherwise its components
    // would be called twice.
    if (body && &body->sceneObject() != targets[0]) targets[1] = &body->sceneObject();
    // A copy of the receivers (callbacks may add components; they destroy only at the end of the frame),
    // in a reused buffer.
    std::vector<Component*> receivers;
    receivers.swap(receivers_);
    receivers.clear();
    for (SceneObject* o : targets) {
        if (!o) continue;
        for (auto& c : o->components()) receivers.push_back(c.get());
    }
    if (trigger) {
        Ref<Collider> otherRef(other);
        for (Component* c : receivers) {
            // Tested before each call, because an earlier callback may have disabled this
            // receiver.
            if (!c->isActiveAndEnabled() || !otherRef) continue;
            if (phase == Phase::Begin)
                c->OnTriggerEnter(*other);
            else
                c->OnTriggerExit(*other);
        }
        receivers_.swap(receivers);
        return;
    }
    // One reused object: its contents are overwritten by the next delivery, so a receiver must
    // copy what it wants to keep.
    Contact& contact = contact_;
    contact.collider = other;
    contact.otherObject = other ? &other->sceneObject() : nullptr;
    contact.rigidbody = other ? other->attachedRigidbody() : nullptr;
    contact.thisCollider = self;
    const Vector3 vSelf = body ? body->lastVelocity_ : Vector3{0, 0, 0};
    const Vector3 vOther = contact.rigidbody ? contact.rigidbody->lastVelocity_ : Vector3{0, 0, 0};
    // Other minus self, with a missing body counted as at rest: self moving at (3,0,0) into a wall
    // gives (-3,0,0).
    contact.relativeVelocity = vOther - vSelf;
    contact.impulse = Vector3{0, 0, 0};
    contact.points.clear();
    if (points) {
        for (const ShapeContact::Point& p : *points) {
            // Stored normals point towards a, so they are flipped for side b and always point
            // towards self. Two points with upward normals and impulses 2 and 3 add up to (0,5,0)
            // for a and (0,-5,0) for b. On End there are no points and the impulse stays zero.
            const Vector3 n = FromBt(selfIsA ? p.normal : -p.normal);
            contact.points.push_back(ContactPoint{FromBt(p.point), n, p.separation, self, other});
            contact.impulse += n * p.impulse;
        }
    }
    for (Component* c : receivers) {
        if (!c->isActiveAndEnabled()) continue;
        switch (phase) {
            case Phase::Begin: c->OnContactBegin(contact); break;
            case Phase::Stay: c->OnContactStay(contact); break;
            case Phase::End: c->OnContactEnd(contact); break;
        }
    }
    // Hands the buffer back so that its capacity serves the next delivery; the trigger branch does
    // the same before it returns.
    receivers_.swap(receivers);
}

// Forgets the pairs without sending End for them; one that is still touching at a later dispatch
// counts as new.
void PhysicsSystem::OnDestroyObjects() {
    pairs_.clear();
    ended_.clear();
    events_.clear();
}

}  // namespace engine
