/*
 * Provides the world, the builders and the event recorder that the physics tests share. A test
 * creates a PhysicsWorld or derives from it, adds objects through the helpers, and advances time
 * with Step(). The helpers return references to objects and components created in the member
 * World, so these must not be used after the PhysicsWorld is gone. EventLog is added to an object
 * as a component and then collects what the physics step reports to it.
 */
#pragma once
// A headless World with helpers to build bodies and colliders for the physics tests.
#include <string>
#include <vector>

#include "engine/core/World.h"
#include "engine/physics/Collider.h"
#include "engine/physics/ConfigurableJoint.h"
#include "engine/physics/Contact.h"
#include "engine/physics/Physics.h"
#include "engine/physics/PhysicsSystem.h"
#include "engine/physics/Rigidbody.h"

namespace physics_test {

using namespace engine;

// The fixed seed gives each test world the same random start, and the log is not echoed to the
// test output.
inline WorldOptions QuietOptions() {
    WorldOptions o;
    o.name = "physics";
    o.seed = 1;
    o.logEcho = false;
    return o;
}

// Owns one World and builds on it; the scene fixtures of the tests derive from it and can use the
// helpers in their constructors, because this base is constructed first.
struct PhysicsWorld {
    World world{QuietOptions()};

    float dt() { return world.time().fixedDeltaTime; }
    /// Exactly n physics steps (one per frame).
    void Step(int n = 1) { world.RunFrames(n, world.time().fixedDeltaTime); }
    PhysicsSystem& physics() { return PhysicsSystem::Of(world); }

    SceneObject& Object(const std::string& name, Vector3 position = {0, 0, 0},
                        Quaternion rotation = Quaternion::Identity(), Transform* parent = nullptr) {
        SceneObject& o = world.CreateObject(name, parent);
        o.transform().SetPositionAndRotation(position, rotation);
        return o;
    }
    BoxCollider& AddBox(SceneObject& o, Vector3 size = {1, 1, 1}, Vector3 center = {0, 0, 0}) {
        auto* b = o.AddComponent<BoxCollider>();
        b->SetSize(size);
        b->SetCenter(center);
        return *b;
    }
    SphereCollider& AddSphere(SceneObject& o, float radius = 0.5f, Vector3 center = {0, 0, 0}) {
        auto* s = o.AddComponent<SphereCollider>();
        s->SetRadius(radius);
        s->SetCenter(center);
        return *s;
    }
    Rigidbody& AddBody(SceneObject& o, float mass = 1.0f) {
        auto* rb = o.AddComponent<Rigidbody>();
        rb->SetMass(mass);
        return *rb;
    }
    /// A static ground slab whose top face is at y = 0.
    SceneObject& Ground(float half = 50.0f) {
        // The slab is 1 thick and centred at y = -0.5, which puts its top at 0. It gets a collider
        // but no Rigidbody, and that makes it static.
        SceneObject& g = Object("Ground", {0, -0.5f, 0});
        g.tag = "Ground";
        AddBox(g, {2 * half, 1, 2 * half});
        return g;
    }
    /// A free body with a box or sphere collider.
    Rigidbody& BoxBody(const std::string& name, Vector3 position, Vector3 size = {1, 1, 1}, float mass = 1.0f) {
        SceneObject& o = Object(name, position);
        AddBox(o, size);
        return AddBody(o, mass);
    }
    Rigidbody& SphereBody(const std::string& name, Vector3 position, float radius = 0.5f, float mass = 1.0f) {
        SceneObject& o = Object(name, position);
        AddSphere(o, radius);
        return AddBody(o, mass);
    }
};

/// Records the contact and trigger events its object receives, as "kind other" lines.
class EventLog : public Component {
public:
    std::vector<std::string> lines;
    // Holds copies of the contacts, one for each begin, stay or end line. Trigger events add a
    // line but no contact, so indices into the two lists agree only while no trigger event has
    // been recorded.
    std::vector<Contact> contacts;
    void OnContactBegin(const Contact& c) override { Add("begin", c); }
    void OnContactStay(const Contact& c) override { Add("stay", c); }
    void OnContactEnd(const Contact& c) override { Add("end", c); }
    void OnTriggerEnter(Collider& other) override { lines.push_back("enter " + other.name() + " " + other.tag()); }
    void OnTriggerExit(Collider& other) override { lines.push_back("exit " + other.name() + " " + other.tag()); }
    // Counts the lines that start with the prefix: "begin" takes in each begin event, "begin
    // Ground" those with objects whose name starts with Ground. A short prefix such as "e" would
    // mix end, enter and exit.
    int Count(const std::string& prefix) const {
        int n = 0;
        for (auto& l : lines) n += l.rfind(prefix, 0) == 0;
        return n;
    }
    void Clear() { lines.clear(); contacts.clear(); }

private:
    void Add(const char* kind, const Contact& c) {
        // A contact without another object is still recorded, under the name "?".
        lines.push_back(std::string(kind) + " " + (c.otherObject ? c.otherObject->name : "?"));
        contacts.push_back(c);
    }
};

}  // namespace physics_test
