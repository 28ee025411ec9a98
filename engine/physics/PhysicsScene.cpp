#include "engine/physics/PhysicsScene.h"

#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btSphereBoxCollisionAlgorithm.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine {

namespace {

PhysicsObject* ObjectOf(const btCollisionObject* o) {
    return o ? static_cast<PhysicsObject*>(o->getUserPointer()) : nullptr;
}

// Child shapes of compounds carry their PhysicsShape; exempted collider pairs never reach the narrow phase.
bool ShapePairAllowed(const btCollisionShape* a, const btCollisionShape* b) {
    auto* sa = static_cast<PhysicsShape*>(a->getUserPointer());
    auto* sb = static_cast<PhysicsShape*>(b->getUserPointer());
    // A shape without a back link is let through, and an empty exemption set skips the lookup,
    // which would otherwise run for each child pair of each compound.
    if (!sa || !sb || !sa->scene || !sa->scene->HasExemptions()) return true;
    return !sa->scene->IsIgnored(sa->id, sb->id);
}

// Bullet's hooks are process-wide function pointers with no scene argument, which is why the
// callback finds its scene through the shape.
struct ShapeHookInstaller {
    ShapeHookInstaller() {
        gCompoundChildShapePairCallback = ShapePairAllowed;
        gCompoundCompoundChildShapePairCallback = ShapePairAllowed;
    }
};

// Average also serves as the fallback for a value outside the enum. For 0.6 and 0.2 the modes give
// 0.2 (Minimum), 0.12 (Multiply), 0.6 (Maximum) and 0.4 (Average).
float Combine(CombineMode mode, float a, float b) {
    switch (mode) {
        case CombineMode::Minimum: return std::min(a, b);
        case CombineMode::Multiply: return a * b;
        case CombineMode::Maximum: return std::max(a, b);
        case CombineMode::Average: break;
    }
    return 0.5f * (a + b);
}

btVector3 PointVelocity(const btCollisionObject* o, const btVector3& point) {
    const btRigidBody* body = btRigidBody::upcast(o);
    // Anything that is not a rigid body counts as standing still, so sliding against it is
    // measured from the other side's motion alone.
    if (!body) return btVector3(0, 0, 0);
    return body->getVelocityInLocalPoint(point - body->getCenterOfMassPosition());
}

// Ray against a sphere; a ray starting inside does not hit it.
bool RaySphere(const btVector3& o, const btVector3& d, const btVector3& c, float r, float maxT, float& t,
               btVector3& n) {
    // Solves |m + t·d|² = r² for the nearer root. The quadratic has no d·d factor, so d must be of
    // unit length. From (0,0,-5) along +Z at a unit sphere in the origin: b = -5, cc = 24, disc =
    // 1 and t = 4.
    const btVector3 m = o - c;
    const float b = m.dot(d);
    const float cc = m.dot(m) - r * r;
    // With the origin outside, b > 0 means the ray points away from the centre and cannot meet the
    // sphere.
    if (cc <= 0.0f || b > 0.0f) return false;
    const float disc = b * b - cc;
    if (disc < 0.0f) return false;
    t = -b - std::sqrt(disc);
    if (t < 0.0f || t > maxT) return false;
    n = (o + d * t - c) / r;
    return true;
}

// Ray against a box centred at the origin of its own frame (slab test); starting inside misses.
bool RayBox(const btVector3& o, const btVector3& d, const btVector3& half, float maxT, float& t, btVector3& n) {
    if (std::fabs(o.x()) <= half.x() && std::fabs(o.y()) <= half.y() && std::fabs(o.z()) <= half.z()) return false;
    // Each axis narrows the interval [tmin, tmax] in which the ray is between that axis's two
    // faces; the hit is where the last slab is entered. With half size 1, origin (-3,0,0) and
    // direction +X, the X slab gives t1 = 2 and t2 = 4, so t = 2 with normal (-1,0,0).
    float tmin = 0.0f, tmax = maxT;
    int axis = -1;
    float normalSign = 0.0f;
    for (int i = 0; i < 3; ++i) {
        // A ray parallel to this pair of faces never crosses them: it misses if it runs outside
        // them, and otherwise the axis sets no bound. This also avoids dividing by zero.
        if (std::fabs(d[i]) < 1e-12f) {
            if (std::fabs(o[i]) > half[i]) return false;
            continue;
        }
        float t1 = (-half[i] - o[i]) / d[i];
        float t2 = (half[i] - o[i]) / d[i];
        float sign = -1.0f;  // entering through the negative face
        // A ray going towards negative coordinates meets the positive face first, so the two
        // distances swap and the normal turns round.
        if (t1 > t2) {
            std::swap(t1, t2);
            sign = 1.0f;
        }
        if (t1 > tmin) {
            tmin = t1;
            axis = i;
            normalSign = sign;
        }
        tmax = std::min(tmax, t2);
        if (tmin > tmax) return false;
    }
    // No slab was entered ahead of the origin, so there is no face to report.
    if (axis < 0) return false;
    t = tmin;
    n = btVector3(0, 0, 0);
    n[axis] = normalSign;
    return true;
}

// Spheres and boxes are the shapes handled; another type never reports a hit. Point and normal
// come back in world space, while t keeps its meaning in the box's frame because a rigid transform
// preserves lengths.
bool RayShape(const PhysicsShape& s, const btTransform& frame, const btVector3& o, const btVector3& d, float maxT,
              float& t, btVector3& point, btVector3& normal) {
    const btCollisionShape* shape = s.shape.get();
    if (shape->getShapeType() == SPHERE_SHAPE_PROXYTYPE) {
        const float r = static_cast<const btSphereShape*>(shape)->getRadius();
        if (!RaySphere(o, d, frame.getOrigin(), r, maxT, t, normal)) return false;
        point = o + d * t;
        return true;
    }
    if (shape->getShapeType() == BOX_SHAPE_PROXYTYPE) {
        // The half extents include the collision margin, so the ray meets the full outer size of
        // the box rather than Bullet's shrunken core.
        const btVector3 half = static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin();
        const btVector3 lo = frame.invXform(o);
        const btVector3 ld = frame.getBasis().transpose() * d;
        btVector3 ln;
        if (!RayBox(lo, ld, half, maxT, t, ln)) return false;
        point = o + d * t;
        normal = frame.getBasis() * ln;
        return true;
    }
    return false;
}

// Receives the objects whose bounds the ray may cross and tests their shapes exactly. It either
// gathers each hit or keeps the closest; the broad phase reports objects in no order of distance,
// so the first one found need not be the nearest.
struct RayCollector : btBroadphaseRayCallback {
    btVector3 origin, direction;
    float maxT;
    const PhysicsScene::ShapeFilter* filter;
    bool all;
    ShapeHit closest;
    bool found = false;
    std::vector<ShapeHit>* hits = nullptr;

    bool process(const btBroadphaseProxy* proxy) override {
        auto* co = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        PhysicsObject* object = ObjectOf(co);
        if (!object) return true;
        const btTransform& world = co->getWorldTransform();
        for (size_t i = 0; i < object->shapes.size(); ++i) {
            const PhysicsShape& s = *object->shapes[i];
            // An empty filter accepts each shape.
            if (*filter && !(*filter)(*object, s)) continue;
            // shapes[i] must correspond to child i of the compound, since the index is used for
            // both. Without a compound the shape sits directly in the object's frame.
            const btTransform frame = object->compound ? world * object->compound->getChildTransform(int(i)) : world;
            float t;
            btVector3 point, normal;
            // Once something is found, later shapes are tested only up to that distance, so a hit
            // that gets through can replace the closest one without another comparison.
            const float limit = all || !found ? maxT : closest.distance;
            if (!RayShape(s, frame, origin, direction, limit, t, point, normal)) continue;
            ShapeHit h{object, object->shapes[i].get(), t, point, normal};
            if (all) {
                hits->push_back(h);
            } else {
                closest = h;
                found = true;
            }
        }
        return true;
    }
};

}  // namespace

// Maps the child index of a contact point to its shape. Objects that are not bodies answer with
// their first shape whatever the index. For a body, an index out of range, such as -1, is resolved
// only if there is a single shape; otherwise the result is nullptr and callers skip the point.
PhysicsShape* PhysicsObject::ShapeAt(int childIndex) const {
    if (shapes.empty()) return nullptr;
    if (kind != Kind::Body) return shapes.front().get();
    if (childIndex >= 0 && size_t(childIndex) < shapes.size()) return shapes[childIndex].get();
    return shapes.size() == 1 ? shapes.front().get() : nullptr;
}

// Bullet's solver, taking its rows in an order that changes every pass. It is never run to the end, so the rows
// solved last keep the last word: in a fixed order a vehicle with two wheels side by side drifted slowly off its
// line. Bullet's own remedy (SOLVER_RANDMIZE_ORDER) shuffles every row on every pass, which made a step 16 % dearer
// at 100 vehicles. Here only the joints are shuffled, each joint's rows kept together in the order they were built,
// and the contact and friction rows are taken forwards and backwards on alternate passes, the first pass flipping
// with every step so that neither end keeps the last word. The shuffle draws on the solver's own seeded generator,
// so a run repeats exactly.
class ShuffledJointSolver : public btSequentialImpulseConstraintSolver {
protected:
    btScalar solveGroupCacheFriendlySetup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds,
                                          int numManifolds, btTypedConstraint** constraints, int numConstraints,
                                          const btContactSolverInfo& info, btIDebugDraw* debug) override {
        const btScalar r = btSequentialImpulseConstraintSolver::solveGroupCacheFriendlySetup(
            bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info, debug);
        // Each joint's rows, in the pool where the setup just laid them out one joint after the other.
        joints_.clear();
        int start = 0;
        for (int c = 0; c < m_tmpConstraintSizesPool.size(); ++c) {
            const int rows = m_tmpConstraintSizesPool[c].m_numConstraintRows;
            if (rows > 0) joints_.push_back({start, rows});
            start += rows;
        }
        if (start != m_tmpSolverNonContactConstraintPool.size()) {  // not laid out as expected: one row per entry
            joints_.clear();
            for (int row = 0; row < m_tmpSolverNonContactConstraintPool.size(); ++row) joints_.push_back({row, 1});
        }
        ++steps_;
        return r;
    }

    btScalar solveSingleIteration(int iteration, btCollisionObject** bodies, int numBodies,
                                  btPersistentManifold** manifolds, int numManifolds, btTypedConstraint** constraints,
                                  int numConstraints, const btContactSolverInfo& info, btIDebugDraw* debug) override {
        for (int j = 1; j < int(joints_.size()); ++j) std::swap(joints_[j], joints_[btRandInt2(j + 1)]);
        int k = 0;
        for (const JointRows& joint : joints_)
            for (int row = 0; row < joint.count; ++row) m_orderNonContactConstraintPool[k++] = joint.first + row;
        const bool backwards = ((unsigned(iteration) + steps_) & 1u) != 0;
        // The contact order array is sized for two friction directions, but only its first entries are used.
        Sweep(m_orderTmpConstraintPool, m_tmpSolverContactConstraintPool.size(), backwards);
        Sweep(m_orderFrictionConstraintPool, m_tmpSolverContactFrictionConstraintPool.size(), backwards);
        return btSequentialImpulseConstraintSolver::solveSingleIteration(iteration, bodies, numBodies, manifolds,
                                                                         numManifolds, constraints, numConstraints,
                                                                         info, debug);
    }

private:
    struct JointRows {
        int first, count;
    };
    static void Sweep(btAlignedObjectArray<int>& order, int count, bool backwards) {
        for (int i = 0; i < count; ++i) order[i] = backwards ? count - 1 - i : i;
    }
    std::vector<JointRows> joints_;
    unsigned steps_ = 0;
};

// The dynamics world with our integration order: forces, then drag, then the angular velocity limit,
// then the solver with per-point surfaces.
class LayerDynamicsWorld : public btDiscreteDynamicsWorld {
public:
    LayerDynamicsWorld(PhysicsScene& scene, btDispatcher* d, btBroadphaseInterface* b, btConstraintSolver* s,
                       btCollisionConfiguration* c)
        : btDiscreteDynamicsWorld(d, b, s, c), scene_(scene) {}

    btAlignedObjectArray<btRigidBody*>& movingBodies() { return m_nonStaticRigidBodies; }

protected:
    // Replaces Bullet's version, so Bullet's own damping does not run here; drag comes from
    // IntegrateForces.
    void predictUnconstraintMotion(btScalar dt) override {
        scene_.IntegrateForces(dt);
        for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
            btRigidBody* body = m_nonStaticRigidBodies[i];
            if (!body->isStaticOrKinematicObject())
                body->predictIntegratedTransform(dt, body->getInterpolationWorldTransform());
        }
    }
    void solveConstraints(btContactSolverInfo& info) override {
        // At this stage collision detection has refreshed the manifolds and the solver has not yet
        // read them, so the surface values written now are the ones it uses.
        scene_.PrepareSurfaces();
        btDiscreteDynamicsWorld::solveConstraints(info);
    }
    // Bullet sweeps only convex bodies; ours are compounds, so the sweep (a sphere, as Bullet's) is done here.
    void integrateTransforms(btScalar dt) override {
        // Must come before the transforms are predicted, or a body would turn by more than its
        // limit in this step.
        scene_.ClampAngularVelocities();
        btTransform predicted;
        for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
            btRigidBody* body = m_nonStaticRigidBodies[i];
            body->setHitFraction(1.f);
            if (!body->isActive() || body->isStaticOrKinematicObject()) continue;
            body->predictIntegratedTransform(dt, predicted);
            const float motion2 = (predicted.getOrigin() - body->getWorldTransform().getOrigin()).length2();
            // A threshold of zero turns the sweep off. The comparison is on squared distances: a
            // threshold of 0.25 sweeps bodies that move more than 0.5 m in the step.
            if (body->getCcdSquareMotionThreshold() > 0 && body->getCcdSquareMotionThreshold() < motion2) {
                btSphereShape sphere(body->getCcdSweptSphereRadius());
                SweepCallback sweep(body, body->getWorldTransform().getOrigin(), predicted.getOrigin(),
                                    getBroadphase()->getOverlappingPairCache(), getDispatcher());
                sweep.m_allowedPenetration = getDispatchInfo().m_allowedCcdPenetration;
                // Both ends use the predicted rotation, so the sweep covers translation alone.
                const btTransform from(predicted.getBasis(), body->getWorldTransform().getOrigin());
                const btTransform to(predicted.getBasis(), predicted.getOrigin());
                convexSweepTest(&sphere, from, to, sweep);
                if (sweep.hasHit() && sweep.m_closestHitFraction < 1.f) {
                    body->setHitFraction(sweep.m_closestHitFraction);
                    // The body travels for just the part of the step before the impact: a fraction
                    // of 0.25 with dt 0.02 moves it by 0.005 s of motion. Its velocity stays, so
                    // the next step can find the contact and solve it.
                    body->predictIntegratedTransform(dt * body->getHitFraction(), predicted);
                    body->setHitFraction(0.f);
                }
            }
            body->proceedToTransform(predicted);
        }
    }

    struct SweepCallback : btCollisionWorld::ClosestConvexResultCallback {
        btCollisionObject* me;
        btOverlappingPairCache* pairs;
        btDispatcher* dispatcher;
        float m_allowedPenetration = 0.0f;
        SweepCallback(btCollisionObject* self, const btVector3& from, const btVector3& to, btOverlappingPairCache* cache,
                      btDispatcher* d)
            : ClosestConvexResultCallback(from, to), me(self), pairs(cache), dispatcher(d) {}
        // Applies the same rules as ordinary contacts, so a body is not stopped by itself, by an
        // object without contact response or by a partner the overlap filter rejects.
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            auto* other = static_cast<btCollisionObject*>(proxy->m_clientObject);
            if (other == me || !other->hasContactResponse()) return false;
            if (pairs->getOverlapFilterCallback() &&
                !pairs->getOverlapFilterCallback()->needBroadphaseCollision(proxy, me->getBroadphaseHandle()))
                return false;
            return dispatcher->needsCollision(me, other);
        }
        btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
            // Only motion into a surface counts (sliding along one is not an impact).
            const btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                                   : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
            // The dot product is the motion along the surface normal, negative when approaching.
            // Returning 1 without recording the hit lets the sweep go on to surfaces farther
            // along.
            if (n.dot(m_convexToWorld - m_convexFromWorld) >= -m_allowedPenetration) return 1;
            return ClosestConvexResultCallback::addSingleResult(r, normalInWorldSpace);
        }
    };

private:
    PhysicsScene& scene_;
};

namespace {
// Decides whether two objects with overlapping bounds become a pair. With this callback installed,
// Bullet's pair cache does not consult its collision groups and masks. An object without a
// PhysicsObject is let through.
struct LayerOverlapFilter : btOverlapFilterCallback {
    const PhysicsScene* scene = nullptr;
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        auto* c0 = static_cast<btCollisionObject*>(p0->m_clientObject);
        auto* c1 = static_cast<btCollisionObject*>(p1->m_clientObject);
        PhysicsObject* o0 = ObjectOf(c0);
        PhysicsObject* o1 = ObjectOf(c1);
        if (!o0 || !o1) return true;
        auto dynamic = [](const PhysicsObject* o) {
            return o->kind == PhysicsObject::Kind::Body && !o->object->isStaticOrKinematicObject();
        };
        // A collider attached to a body moves with it, so it can enter or leave a trigger even
        // though it is not a body itself.
        auto moving = [](const PhysicsObject* o) { return o->kind == PhysicsObject::Kind::Body || o->attachedTo; };
        const bool trigger = o0->kind == PhysicsObject::Kind::Trigger || o1->kind == PhysicsObject::Kind::Trigger;
        // Solid pairs matter only with a dynamic body in them; trigger pairs with anything that moves.
        if (trigger ? !(moving(o0) || moving(o1)) : !(dynamic(o0) || dynamic(o1))) return false;
        // Parts of one body never pair with that body or with each other.
        if (o0->attachedTo == o1 || o1->attachedTo == o0 || (o0->attachedTo && o0->attachedTo == o1->attachedTo))
            return false;
        // Here each side stands for one collider, so the whole pair can be refused. A body may
        // hold several colliders of which only some are exempt, so its pairs are left to the child
        // shape hook.
        if (o0->kind != PhysicsObject::Kind::Body && o1->kind != PhysicsObject::Kind::Body && scene->HasExemptions() &&
            scene->IsIgnored(o0->shapes[0]->id, o1->shapes[0]->id))
            return false;
        return true;
    }
};
}  // namespace

PhysicsScene::PhysicsScene(const PhysicsSceneSettings& settings) : settings_(settings) {
    static ShapeHookInstaller hooks;
    configuration_ = std::make_unique<btDefaultCollisionConfiguration>();
    dispatcher_ = std::make_unique<btCollisionDispatcher>(configuration_.get());
    // Spheres against boxes analytically: the general convex test leaves their normals tilted by up to 1e-3 on a
    // large box, and a resting wheel pushed along a tilted normal rolls away bit by bit.
    sphereBox_ = std::make_unique<btSphereBoxCollisionAlgorithm::CreateFunc>();
    boxSphere_ = std::make_unique<btSphereBoxCollisionAlgorithm::CreateFunc>();
    boxSphere_->m_swapped = true;
    dispatcher_->registerCollisionCreateFunc(SPHERE_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE, sphereBox_.get());
    dispatcher_->registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, SPHERE_SHAPE_PROXYTYPE, boxSphere_.get());
    broadphase_ = std::make_unique<btDbvtBroadphase>();
    solver_ = std::make_unique<ShuffledJointSolver>();
    auto filter = std::make_unique<LayerOverlapFilter>();
    filter->scene = this;
    broadphase_->getOverlappingPairCache()->setOverlapFilterCallback(filter.get());
    filter_ = std::move(filter);
    world_ = std::make_unique<LayerDynamicsWorld>(*this, dispatcher_.get(), broadphase_.get(), solver_.get(),
                                                  configuration_.get());
    world_->setForceUpdateAllAabbs(false);
    world_->setGravity(settings_.gravity);
    btContactSolverInfo& info = world_->getSolverInfo();
    info.m_numIterations = settings_.solverIterations;
    info.m_restitutionVelocityThreshold = settings_.bounceThreshold;
    // A contact resists sliding in every direction along the surface: Bullet's default holds only the direction
    // the surfaces slid in when the step began, and whatever the step adds across it slides freely until the next
    // step. A rolling wheel pushed sideways slipped by a share of each step, so grip changed with the step.
    info.m_solverMode |= SOLVER_USE_2_FRICTION_DIRECTIONS;
    // The order of the solver's rows changes from pass to pass in ShuffledJointSolver, not through Bullet's flag.
    fixedShape_ = std::make_unique<btEmptyShape>();
    fixedBody_ = std::make_unique<btRigidBody>(0.0f, nullptr, fixedShape_.get());
}

PhysicsScene::~PhysicsScene() {
    // Objects still registered belong to components that outlive us only in error; detach them cleanly.
    for (int i = world_->getNumConstraints() - 1; i >= 0; --i) world_->removeConstraint(world_->getConstraint(i));
    // Counting down keeps the index valid while removal shrinks the array.
    for (int i = world_->getNumCollisionObjects() - 1; i >= 0; --i) {
        btCollisionObject* o = world_->getCollisionObjectArray()[i];
        if (PhysicsObject* po = ObjectOf(o)) po->inWorld = false;
        world_->removeCollisionObject(o);
    }
}

void PhysicsScene::SetGravity(const btVector3& g) {
    settings_.gravity = g;
    world_->setGravity(g);
}

void PhysicsScene::SetSolverIterations(int iterations) {
    // Kept in the settings as well as in Bullet's solver info, so the two must change together.
    settings_.solverIterations = iterations;
    world_->getSolverInfo().m_numIterations = iterations;
}

// Does nothing for an object already in the world. The user pointers are set first because adding
// creates the broad phase proxy, which can ask the overlap filter about new pairs at once; without
// them the filter would let each pair through.
void PhysicsScene::Add(PhysicsObject& object) {
    if (object.inWorld) return;
    object.object->setUserPointer(&object);
    for (auto& s : object.shapes) {
        s->scene = this;
        s->shape->setUserPointer(s.get());
    }
    if (object.kind == PhysicsObject::Kind::Body) {
        world_->addRigidBody(object.body());
    } else {
        // A sleeping state keeps unattached static colliders out of the bounds refresh of each
        // step. Triggers and attached colliders stay active because their bounds may have to
        // follow motion.
        if (object.kind == PhysicsObject::Kind::Static && !object.attachedTo)
            object.object->setActivationState(ISLAND_SLEEPING);
        world_->addCollisionObject(object.object.get());
    }
    object.inWorld = true;
}

void PhysicsScene::Remove(PhysicsObject& object) {
    if (!object.inWorld) return;
    if (object.kind == PhysicsObject::Kind::Body)
        world_->removeRigidBody(object.body());
    else
        world_->removeCollisionObject(object.object.get());
    object.inWorld = false;
}

// Frees the collision algorithms cached for the object's pairs together with their contact points.
// The pairs themselves stay in the cache, and the next collision pass builds new algorithms for
// them from the current shapes.
void PhysicsScene::DropPairs(PhysicsObject& object) {
    if (!object.inWorld) return;
    if (btBroadphaseProxy* proxy = object.object->getBroadphaseHandle())
        broadphase_->getOverlappingPairCache()->cleanProxyFromPairs(proxy, dispatcher_.get());
}

// New shapes need their back links before contacts or rays can be traced to them, and the bounds
// need an update because a sleeping object would not get one from the step.
void PhysicsScene::ShapesChanged(PhysicsObject& object) {
    for (auto& s : object.shapes) {
        s->scene = this;
        s->shape->setUserPointer(s.get());
    }
    if (object.inWorld) world_->updateSingleAabb(object.object.get());
}

void PhysicsScene::Step(float dt) {
    if (dt <= 0.0f) return;
    // Zero substeps selects Bullet's variable step mode: exactly one step of dt, with no
    // accumulated remainder or interpolation.
    world_->stepSimulation(dt, 0, dt);
}

// Changes the set alone; pairs and contact points that already exist are left as they are.
void PhysicsScene::SetIgnored(uint32_t idA, uint32_t idB, bool ignore) {
    if (ignore)
        ignored_.insert(PairKey(idA, idB));
    else
        ignored_.erase(PairKey(idA, idB));
}

bool PhysicsScene::IsIgnored(uint32_t idA, uint32_t idB) const { return ignored_.count(PairKey(idA, idB)) != 0; }

// Turns the step's forces, torques and accelerations into a velocity change, applies drag and the
// spin limit, and hands the result back to the solver as an equivalent force and torque.
// Accelerations ignore mass, unlike forces. Both are used up by the step, and those given to a
// sleeping body are dropped.
void PhysicsScene::IntegrateForces(float dt) {
    auto& bodies = static_cast<LayerDynamicsWorld*>(world_.get())->movingBodies();
    for (int i = 0; i < bodies.size(); ++i) {
        btRigidBody* body = bodies[i];
        if (body->isStaticOrKinematicObject()) continue;
        PhysicsObject* po = ObjectOf(body);
        if (body->isActive() && po && dt > 0) {
            const btVector3 v0 = body->getLinearVelocity();
            const btVector3 w0 = body->getAngularVelocity();
            btVector3 v = v0 + (body->getTotalForce() * body->getInvMass() + po->linearAcceleration * body->getLinearFactor()) * dt;
            btVector3 w = w0 + (body->getInvInertiaTensorWorld() * body->getTotalTorque() + po->angularAcceleration) *
                                   body->getAngularFactor() * dt;
            // Dividing instead of subtracting cannot reverse the motion, however large drag·dt
            // gets. With drag 0.5 and dt 0.02, a speed of 10 becomes 10 / 1.01, about 9.9. The
            // velocity gained in this step is damped too.
            v /= 1.0f + po->drag * dt;
            w /= 1.0f + po->angularDrag * dt;
            const float len = w.length();
            // An infinite limit never passes this test, and a body at rest never reaches the
            // division.
            if (len > po->maxAngularVelocity) w *= po->maxAngularVelocity / len;
            // The forces are already contained in v and w; leaving them in place would count them
            // twice.
            body->clearForces();
            // The solver gets the change as external force and torque, the way Bullet integrates its own:
            // its joint limits read the velocities from before the forces.
            const btVector3 dv = v - v0, dw = w - w0;
            // The solver multiplies by inverse mass and dt again, which undoes this factor. For a
            // mass of 2, dt 0.02 and a change of 0.1 m/s the force is 0.1 / (0.5·0.02) = 10 N, and
            // 10·0.5·0.02 gives 0.1 back.
            if (!dv.isZero()) body->applyCentralForce(dv * (1.0f / (body->getInvMass() * dt)));
            if (!dw.isZero()) {
                const btVector3 f = body->getAngularFactor();
                if (f.x() == 1 && f.y() == 1 && f.z() == 1) {
                    const btMatrix3x3& basis = body->getWorldTransform().getBasis();
                    const btVector3 inv = body->getInvInertiaDiagLocal();
                    // An inverse inertia of zero means no rotation about that axis, so its moment
                    // becomes 0 instead of a division by zero.
                    const btVector3 moments(inv.x() > 0 ? 1 / inv.x() : 0, inv.y() > 0 ? 1 / inv.y() : 0,
                                            inv.z() > 0 ? 1 / inv.z() : 0);
                    // Rotates the local moments into world space (R·I·Rᵀ) and multiplies by dw /
                    // dt, the torque that yields exactly this change of spin.
                    body->applyTorque(basis.scaled(moments) * basis.transpose() * dw * (1.0f / dt));
                } else {
                    body->setAngularVelocity(w);  // frozen axes: exact, without the force round trip
                }
            }
        } else {
            body->clearForces();
        }
        if (po) {
            po->linearAcceleration.setZero();
            po->angularAcceleration.setZero();
        }
    }
}

// The solver's impulses can push the spin past the limit IntegrateForces applied, so it is
// enforced again. Scaling keeps the axis: with a limit of 7, a rate of 10 is multiplied by 0.7.
void PhysicsScene::ClampAngularVelocities() {
    auto& bodies = static_cast<LayerDynamicsWorld*>(world_.get())->movingBodies();
    for (int i = 0; i < bodies.size(); ++i) {
        btRigidBody* body = bodies[i];
        PhysicsObject* po = ObjectOf(body);
        if (!po || body->isStaticOrKinematicObject()) continue;
        const btVector3 w = body->getAngularVelocity();
        const float len = w.length();
        if (len > po->maxAngularVelocity) body->setAngularVelocity(w * (po->maxAngularVelocity / len));
    }
}

namespace {
// Whether a contact's normal meets a box (one of the pair, not in a compound) off all of its faces' normals: the
// point lies on an edge or a corner of it.
bool OnBoxEdge(const btPersistentManifold& manifold, const btManifoldPoint& p) {
    for (const btCollisionObject* o : {manifold.getBody0(), manifold.getBody1()}) {
        if (o->getCollisionShape()->getShapeType() != BOX_SHAPE_PROXYTYPE) continue;
        const btVector3 n = o->getWorldTransform().getBasis().transpose() * p.m_normalWorldOnB;
        return std::max({std::fabs(n.x()), std::fabs(n.y()), std::fabs(n.z())}) < 0.999f;
    }
    return false;
}
}  // namespace

void PhysicsScene::PrepareSurfaces() {
    const int count = dispatcher_->getNumManifolds();
    for (int m = 0; m < count; ++m) {
        btPersistentManifold* manifold = dispatcher_->getManifoldByIndexInternal(m);
        const int n = manifold->getNumContacts();
        if (n == 0) continue;
        PhysicsObject* o0 = ObjectOf(manifold->getBody0());
        PhysicsObject* o1 = ObjectOf(manifold->getBody1());
        if (!o0 || !o1) continue;
        for (int i = 0; i < n; ++i) {
            btManifoldPoint& p = manifold->getContactPoint(i);
            const PhysicsShape* s0 = o0->ShapeAt(p.m_index0);
            const PhysicsShape* s1 = o1->ShapeAt(p.m_index1);
            if (!s0 || !s1) continue;
            const SurfaceValues& a = s0->surface;
            const SurfaceValues& b = s1->surface;
            const btVector3 rel = PointVelocity(manifold->getBody0(), p.getPositionWorldOnA()) -
                                  PointVelocity(manifold->getBody1(), p.getPositionWorldOnB());
            const btVector3 tangential = rel - p.m_normalWorldOnB * rel.dot(p.m_normalWorldOnB);
            const bool sliding = tangential.length2() > settings_.staticFrictionSpeed * settings_.staticFrictionSpeed;
            const CombineMode fm = std::max(a.frictionCombine, b.frictionCombine);
            const CombineMode bm = std::max(a.bounceCombine, b.bounceCombine);
            p.m_combinedFriction = sliding ? Combine(fm, a.dynamicFriction, b.dynamicFriction)
                                           : Combine(fm, a.staticFriction, b.staticFriction);
            p.m_combinedRestitution = Combine(bm, a.bounciness, b.bounciness);
            p.m_combinedRollingFriction = 0.0f;
            p.m_combinedSpinningFriction = 0.0f;
            // A tyre gives where it meets the edge or corner of a box (a kerb, a step): the contact is a spring and
            // damper there. Rigid, a wheel meeting a kerb's edge was turned upwards within one step at up to half
            // its speed, and a trike at 12 m/s was thrown 1.9 m up by a 12 cm kerb. Flat faces stay rigid, so
            // riding on the ground, a wall's hit and every ride figure are as before.
            const float k = std::max(a.edgeStiffness, b.edgeStiffness);
            if (k > 0 && OnBoxEdge(*manifold, p)) {
                p.m_contactPointFlags |= BT_CONTACT_FLAG_CONTACT_STIFFNESS_DAMPING;
                p.m_combinedContactStiffness1 = k;
                p.m_combinedContactDamping1 = a.edgeStiffness >= b.edgeStiffness ? a.edgeDamping : b.edgeDamping;
            } else {
                p.m_contactPointFlags &= ~BT_CONTACT_FLAG_CONTACT_STIFFNESS_DAMPING;
            }
        }
    }
}

namespace {
// Sets the ray up for the broad phase; false when there is nothing to cast. An infinite ray only needs to
// reach past the farthest corner of the world's bounds.
bool PrepareRay(RayCollector& cb, btBroadphaseInterface& broadphase, const btVector3& origin,
                const btVector3& direction, float maxDistance) {
    btVector3 lo, hi;
    // No point of a box is farther from the origin than its farthest corner, so the ray can end
    // just past it. For bounds from -10 to 10 on each axis and an origin at the centre, reach is
    // 17.3 and an infinite ray is cut to about 18.3.
    broadphase.getBroadphaseAabb(lo, hi);
    float reach = 0.0f;
    for (int c = 0; c < 8; ++c) {
        // The three bits of c choose low or high on X, Y and Z, which visits the eight corners.
        const btVector3 corner((c & 1) ? hi.x() : lo.x(), (c & 2) ? hi.y() : lo.y(), (c & 4) ? hi.z() : lo.z());
        reach = std::max(reach, (corner - origin).length());
    }
    cb.origin = origin;
    cb.direction = direction;
    cb.maxT = std::min(maxDistance, reach + 1.0f);
    // Written as a negation so that NaN fails along with negative distances.
    if (!(cb.maxT >= 0.0f) || !std::isfinite(cb.maxT)) return false;
    for (int i = 0; i < 3; ++i) {
        // The broad phase multiplies by these inverses in its bounds test; a large number stands
        // in for the infinity of a zero component.
        cb.m_rayDirectionInverse[i] = direction[i] == 0.0f ? btScalar(BT_LARGE_FLOAT) : 1.0f / direction[i];
        cb.m_signs[i] = cb.m_rayDirectionInverse[i] < 0.0f;
    }
    cb.m_lambda_max = cb.maxT;
    return true;
}
}  // namespace

// Expects a unit direction, since distances along the ray are used as lengths. The caller's hit is
// left untouched when nothing is found.
bool PhysicsScene::RaycastClosest(const btVector3& origin, const btVector3& direction, float maxDistance,
                                  const ShapeFilter& filter, ShapeHit& hit) const {
    RayCollector cb;
    cb.filter = &filter;
    cb.all = false;
    if (!PrepareRay(cb, *broadphase_, origin, direction, maxDistance)) return false;
    broadphase_->rayTest(origin, origin + direction * cb.maxT, cb);
    if (cb.found) hit = cb.closest;
    return cb.found;
}

void PhysicsScene::RaycastAll(const btVector3& origin, const btVector3& direction, float maxDistance,
                              const ShapeFilter& filter, std::vector<ShapeHit>& hits) const {
    hits.clear();
    RayCollector cb;
    cb.filter = &filter;
    cb.all = true;
    cb.hits = &hits;
    if (!PrepareRay(cb, *broadphase_, origin, direction, maxDistance)) return;
    broadphase_->rayTest(origin, origin + direction * cb.maxT, cb);
    // Hits at equal distance keep the order in which the broad phase reported them.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const ShapeHit& a, const ShapeHit& b) { return a.distance < b.distance; });
}

// Lists touching shape pairs, one entry per pair, sorted by ids. The vector may be longer than the
// result: entries beyond contactCount_ are spares with empty point lists and stale pointers, so
// readers must stop at that count.
void PhysicsScene::CollectContacts(std::vector<ShapeContact>& out) const {
    // Entries (and their point lists) are reused from step to step.
    size_t used = 0;
    auto fresh = [&]() -> ShapeContact& {
        if (used == out.size()) out.emplace_back();
        ShapeContact& c = out[used++];
        c.points.clear();
        return c;
    };
    const int count = dispatcher_->getNumManifolds();
    for (int m = 0; m < count; ++m) {
        const btPersistentManifold* manifold = dispatcher_->getManifoldByIndexInternal(m);
        const int n = manifold->getNumContacts();
        if (n == 0) continue;
        PhysicsObject* o0 = ObjectOf(manifold->getBody0());
        PhysicsObject* o1 = ObjectOf(manifold->getBody1());
        if (!o0 || !o1) continue;
        const bool trigger = o0->kind == PhysicsObject::Kind::Trigger || o1->kind == PhysicsObject::Kind::Trigger;
        for (int i = 0; i < n; ++i) {
            const btManifoldPoint& p = manifold->getContactPoint(i);
            // Bullet keeps points that are slightly apart; those beyond the keep distance do not
            // count as touching.
            if (p.getDistance() > settings_.keepDistance) continue;
            PhysicsShape* s0 = o0->ShapeAt(p.m_index0);
            PhysicsShape* s1 = o1->ShapeAt(p.m_index1);
            if (!s0 || !s1 || s0 == s1) continue;
            // The lower id becomes a, so a pair looks the same whichever body Bullet put first.
            // Ids 7 and 3 give a = 3 and b = 7.
            const bool flip = s1->id < s0->id;
            PhysicsShape* a = flip ? s1 : s0;
            PhysicsShape* b = flip ? s0 : s1;
            if (used == 0 || out[used - 1].a != a || out[used - 1].b != b) {
                ShapeContact& c = fresh();
                c.a = a;
                c.b = b;
                c.objectA = flip ? o1 : o0;
                c.objectB = flip ? o0 : o1;
                c.trigger = trigger;
                // A reused entry still holds the minimum of an earlier step, so it has to be reset
                // before taking the minimum below.
                c.minSeparation = p.getDistance();
            }
            out[used - 1].minSeparation = std::min(out[used - 1].minSeparation, p.getDistance());
            // Bullet's normal points from body 1 to body 0; turning it with the swap makes it
            // point from b towards a in each entry.
            const btVector3 normal = flip ? -p.m_normalWorldOnB : p.m_normalWorldOnB;
            out[used - 1].points.push_back({(p.getPositionWorldOnA() + p.getPositionWorldOnB()) * 0.5f, normal,
                                            p.getDistance(), p.getAppliedImpulse()});
        }
    }
    auto byIds = [](const ShapeContact& x, const ShapeContact& y) {
        return x.a->id != y.a->id ? x.a->id < y.a->id : x.b->id < y.b->id;
    };
    // Sorting brings entries of the same pair together, which the merge below relies on; the check
    // skips the work when the order already holds.
    if (!std::is_sorted(out.begin(), out.begin() + long(used), byIds))
        std::sort(out.begin(), out.begin() + long(used), byIds);
    // Several manifolds may describe one pair: merge neighbours.
    size_t w = 0;
    // r reads and w writes. For pairs (1,2), (1,2), (1,3), the second joins the first, the third
    // moves to slot 1, and w ends at 2.
    for (size_t r = 0; r < used; ++r) {
        if (w > 0 && out[w - 1].a == out[r].a && out[w - 1].b == out[r].b) {
            out[w - 1].minSeparation = std::min(out[w - 1].minSeparation, out[r].minSeparation);
            auto& pts = out[w - 1].points;
            pts.insert(pts.end(), out[r].points.begin(), out[r].points.end());
        } else {
            // Swapping instead of copying keeps the allocated point lists in circulation for later
            // steps.
            if (w != r) std::swap(out[w], out[r]);
            ++w;
        }
    }
    for (size_t i = w; i < out.size(); ++i) out[i].points.clear();
    contactCount_ = w;
}

// Call this after the body has taken its new frame, passing the one it had before. It rewrites the
// body's cached local contact points so that they stay where they were in the world.
void PhysicsScene::RebaseContacts(const btRigidBody& body, const btTransform& oldFrame) {
    const btTransform& now = body.getWorldTransform();
    // Maps old local coordinates to new ones, since now · change = oldFrame. If the frame's origin
    // shifts from x = 0 to x = 1 without turning, a local point at 3 becomes 2 and its world
    // position remains 3.
    const btTransform change = now.inverse() * oldFrame;
    const int count = dispatcher_->getNumManifolds();
    for (int m = 0; m < count; ++m) {
        btPersistentManifold* manifold = dispatcher_->getManifoldByIndexInternal(m);
        const bool is0 = manifold->getBody0() == &body;
        const bool is1 = manifold->getBody1() == &body;
        if (!is0 && !is1) continue;
        for (int i = 0; i < manifold->getNumContacts(); ++i) {
            btManifoldPoint& p = manifold->getContactPoint(i);
            if (is0) p.m_localPointA = change * p.m_localPointA;
            if (is1) p.m_localPointB = change * p.m_localPointB;
        }
    }
}

}  // namespace engine
