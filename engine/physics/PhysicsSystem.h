#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/core/WorldSystem.h"
#include "engine/physics/Contact.h"
#include "engine/physics/Physics.h"
#include "engine/physics/PhysicsScene.h"

namespace engine {

class Collider;
class Component;
class ConfigurableJoint;
class Rigidbody;
class SceneObject;
class World;

/// The physics of one World: owns the Bullet scene, keeps bodies, colliders and joints in step with the
/// scene objects, runs one simulation step per fixed step and sends contact and trigger events after it.
/// Every World gets one; components find it with PhysicsSystem::Of(world()).
class PhysicsSystem : public WorldSystem {
public:
    PhysicsSystem();
    ~PhysicsSystem() override;

    static PhysicsSystem& Of(World& world);

    // Queries (see Physics for the meaning).
    bool Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit, float maxDistance,
                 unsigned layerMask, QueryTriggerInteraction triggers) const;
    std::vector<RaycastHit> RaycastAll(const Vector3& origin, const Vector3& direction, float maxDistance,
                                       unsigned layerMask, QueryTriggerInteraction triggers) const;
    void IgnoreCollision(Collider& a, Collider& b, bool ignore);
    bool GetIgnoreCollision(const Collider& a, const Collider& b) const;
    Vector3 gravity() const;
    void SetGravity(const Vector3& g);
    bool queriesHitTriggers() const { return queriesHitTriggers_; }
    void SetQueriesHitTriggers(bool on) { queriesHitTriggers_ = on; }

    /// One simulation step outside the World's frame (benchmarks, tools): sync, simulate, write back.
    void Simulate(float dt);
    /// Sends the contact and trigger events of the last step.
    void DispatchEvents();

    PhysicsScene& scene() { return scene_; }
    size_t bodyCount() const { return bodies_.size(); }

    // WorldSystem
    void OnAttach(World& world) override;
    void BeforePhysics() override;
    void OnPhysicsStep(float dt) override;
    void AfterPhysicsStep() override;
    void OnInput() override;
    void OnDestroyObjects() override;

    // Used by the components.
    void Register(Collider& c);
    void Unregister(Collider& c);
    void Register(Rigidbody& b);
    void Unregister(Rigidbody& b);
    void Register(ConfigurableJoint& j);
    void Unregister(ConfigurableJoint& j);
    void RefreshCollider(Collider& c);      // trigger flag, centre or size changed
    void BodyChanged(Rigidbody& b);         // kinematic flag changed
    void UpdateSolverIterations();          // a body's solver iterations changed: the scene uses the largest
    void ReassignCollider(Collider& c);     // its object moved to another body (or none)
    uint32_t NextId() { return ++lastId_; }

private:
    struct PairRecord {
        uint64_t key = 0;
        bool trigger = false;
        Ref<Collider> a, b;
    };
    struct Event {
        enum Kind { Begin, Stay } kind;
        size_t pair;     // in pairs_
        size_t contact;  // in contacts_
    };
    enum class Phase { Begin, Stay, End };

    Rigidbody* OwnerBodyOf(Collider& c, const Rigidbody* excluding) const;
    void AssignCollider(Collider& c, Rigidbody* body);
    void MakeOwnObject(Collider& c);
    void SortBodies();
    void PreStep(float dt);
    void PostStep();
    // Which shapes a query sees: those on a layer in the mask, triggers as `triggers` (or the global switch) says.
    PhysicsScene::ShapeFilter QueryFilter(unsigned layerMask, QueryTriggerInteraction triggers) const;
    RaycastHit ToHit(const ShapeHit& h) const;
    void Deliver(const PairRecord& pair, Phase phase, const std::vector<ShapeContact::Point>* points);
    void DeliverSide(Collider* self, Collider* other, bool trigger, Phase phase,
                     const std::vector<ShapeContact::Point>* points, bool selfIsA);

    World* world_ = nullptr;
    PhysicsScene scene_;
    std::vector<Rigidbody*> bodies_;
    std::vector<Collider*> colliders_;
    std::vector<ConfigurableJoint*> joints_;
    bool bodiesUnsorted_ = false;
    bool queriesHitTriggers_ = true;
    uint32_t lastId_ = 0;
    std::vector<PairRecord> pairs_;           // touching after the last dispatch, by key
    std::vector<ShapeContact> contacts_;      // scratch
    std::vector<PairRecord> nextPairs_;       // scratch
    std::vector<PairRecord> ended_;           // scratch
    std::vector<Event> events_;               // scratch
    std::vector<Component*> receivers_;       // scratch
    Contact contact_;                         // scratch
    bool stepped_ = false;                    // a step ran since the last dispatch
    bool anyInterpolated_ = false;            // some body drew an interpolated pose this frame
};

}  // namespace engine
