#pragma once
// The Bullet side of the physics layer: one dynamics world, the collision objects the components
// describe, our own force integration and drag, per-collider surfaces, pair exemptions, analytic ray
// casts and touching-pair collection. Nothing here knows about scene objects; the components own the
// PhysicsObjects and talk to Bullet only through this class.
#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

namespace engine {

class PhysicsScene;

/// How two surfaces' values combine; the larger enum value of the two wins.
enum class CombineMode { Average = 0, Minimum = 1, Multiply = 2, Maximum = 3 };

/// Surface values of one shape as the solver combines them at every contact point.
struct SurfaceValues {
    float staticFriction = 0.6f;   ///< used while the surfaces hardly slide
    float dynamicFriction = 0.6f;  ///< used while they slide
    float bounciness = 0.0f;       ///< 0 no bounce, 1 full bounce
    CombineMode frictionCombine = CombineMode::Average;
    CombineMode bounceCombine = CombineMode::Average;
    float edgeStiffness = 0.0f;    ///< N/m with which it gives on a box's edge or corner; 0 rigid
    float edgeDamping = 0.0f;      ///< N·s/m, with edgeStiffness
};

/// One box or sphere, alone in a static or trigger object or a child of a body's compound.
struct PhysicsShape {
    void* owner = nullptr;       ///< the collider component this shape stands for
    uint32_t id = 0;             ///< stable, unique id of the owner (ordering, exemptions)
    SurfaceValues surface;       ///< refreshed by the owner before every step
    std::unique_ptr<btConvexInternalShape> shape;
    PhysicsScene* scene = nullptr;
};

/// One collision object of the world.
struct PhysicsObject {
    enum class Kind { Body, Static, Trigger };
    Kind kind = Kind::Static;
    void* owner = nullptr;                           ///< Rigidbody for bodies, the collider otherwise
    std::vector<std::unique_ptr<PhysicsShape>> shapes;  ///< compound children (bodies) or the one shape
    std::unique_ptr<btCompoundShape> compound;       ///< bodies only
    std::unique_ptr<btCollisionObject> object;       ///< a btRigidBody for bodies
    PhysicsObject* attachedTo = nullptr;             ///< triggers of a body follow that body
    bool inWorld = false;

    // Integrated by the scene each step (bodies only).
    btVector3 linearAcceleration{0, 0, 0};   ///< m/s², ignores mass; cleared each step
    btVector3 angularAcceleration{0, 0, 0};  ///< rad/s², ignores inertia; cleared each step
    float drag = 0.0f;
    float angularDrag = 0.05f;
    float maxAngularVelocity = 7.0f;

    btRigidBody* body() const { return static_cast<btRigidBody*>(object.get()); }
    PhysicsShape* ShapeAt(int childIndex) const;  ///< the shape a contact or ray index refers to
};

/// A ray hit on one shape.
struct ShapeHit {
    PhysicsObject* object = nullptr;
    PhysicsShape* shape = nullptr;
    float distance = 0.0f;  ///< m from the origin
    btVector3 point{0, 0, 0};
    btVector3 normal{0, 0, 0};
};

/// A touching pair of shapes after a step; `a` has the lower id. Normals point from b towards a.
struct ShapeContact {
    PhysicsShape* a = nullptr;
    PhysicsShape* b = nullptr;
    PhysicsObject* objectA = nullptr;
    PhysicsObject* objectB = nullptr;
    struct Point {
        btVector3 point;      ///< world position, halfway between the surfaces
        btVector3 normal;     ///< unit, pushes a away from b
        float separation;     ///< m, negative when overlapping
        float impulse;        ///< N·s applied along the normal in the last step
    };
    std::vector<Point> points;
    float minSeparation = 0.0f;  ///< m, of the closest point
    bool trigger = false;        ///< either side is a trigger volume
};

struct PhysicsSceneSettings {
    btVector3 gravity{0, -9.81f, 0};
    int solverIterations = 10;
    float bounceThreshold = 0.5f;
    float staticFrictionSpeed = 0.05f;
    float contactDistance = 0.001f;  ///< a pair starts touching at this separation or less
    float keepDistance = 0.02f;      ///< and keeps touching up to this one (no flicker while rolling)
};

class PhysicsScene {
public:
    explicit PhysicsScene(const PhysicsSceneSettings& settings = {});
    ~PhysicsScene();
    PhysicsScene(const PhysicsScene&) = delete;
    PhysicsScene& operator=(const PhysicsScene&) = delete;

    btDiscreteDynamicsWorld& world() { return *world_; }
    const PhysicsSceneSettings& settings() const { return settings_; }
    void SetGravity(const btVector3& g);
    void SetSolverIterations(int iterations);

    /// Adds or removes a collision object; removing drops its pairs and cached contacts.
    void Add(PhysicsObject& object);
    void Remove(PhysicsObject& object);
    /// Call before replacing an object's shapes: drops its pairs (and their cached contacts).
    void DropPairs(PhysicsObject& object);
    /// Call after an object's shapes changed: refreshes the shapes' back pointers and the bounds.
    void ShapesChanged(PhysicsObject& object);
    /// A static body at the origin that joints use as "the world".
    btRigidBody& fixedBody() { return *fixedBody_; }

    /// One fixed step of dt seconds.
    void Step(float dt);

    /// Collider-level exemption: the two shapes never collide. Symmetric.
    void SetIgnored(uint32_t idA, uint32_t idB, bool ignore);
    bool IsIgnored(uint32_t idA, uint32_t idB) const;
    bool HasExemptions() const { return !ignored_.empty(); }

    using ShapeFilter = std::function<bool(const PhysicsObject&, const PhysicsShape&)>;
    /// Closest shape along a unit direction within maxDistance (may be infinity); origins inside a shape miss it.
    bool RaycastClosest(const btVector3& origin, const btVector3& direction, float maxDistance,
                        const ShapeFilter& filter, ShapeHit& hit) const;
    /// Every shape along the ray, nearest first.
    void RaycastAll(const btVector3& origin, const btVector3& direction, float maxDistance,
                    const ShapeFilter& filter, std::vector<ShapeHit>& hits) const;

    /// The touching shape pairs after the last step, ordered by (a id, b id): the first contactCount()
    /// entries of out (later entries are spare, kept for reuse).
    void CollectContacts(std::vector<ShapeContact>& out) const;
    size_t contactCount() const { return contactCount_; }

    /// Re-expresses cached contact points of a body whose centre-of-mass frame moved from oldFrame.
    void RebaseContacts(const btRigidBody& body, const btTransform& oldFrame);

private:
    friend class LayerDynamicsWorld;
    void IntegrateForces(float dt);
    void ClampAngularVelocities();
    void PrepareSurfaces();

    PhysicsSceneSettings settings_;
    std::unique_ptr<btDefaultCollisionConfiguration> configuration_;
    std::unique_ptr<btCollisionAlgorithmCreateFunc> sphereBox_, boxSphere_;  // outlive the dispatcher
    std::unique_ptr<btCollisionDispatcher> dispatcher_;
    std::unique_ptr<btDbvtBroadphase> broadphase_;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver_;
    std::unique_ptr<btOverlapFilterCallback> filter_;
    std::unique_ptr<btDiscreteDynamicsWorld> world_;
    std::unordered_set<uint64_t> ignored_;
    mutable size_t contactCount_ = 0;
    std::unique_ptr<btEmptyShape> fixedShape_;
    std::unique_ptr<btRigidBody> fixedBody_;
};

/// Key of an unordered pair of shape ids.
inline uint64_t PairKey(uint32_t a, uint32_t b) {
    return a < b ? (uint64_t(a) << 32) | b : (uint64_t(b) << 32) | a;
}

}  // namespace engine
