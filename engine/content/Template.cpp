/*
 * Copies a compiled node list into a World in two passes. The first creates the objects with their
 * transforms, flags and components; the second runs the stored field writes. Both walk nodes_ in
 * the same order, so a node's index finds its object in either pass.
 */
#include "engine/content/Template.h"

#include "engine/core/Component.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/World.h"

namespace engine {

using Apply = Template::Apply;
using Context = Template::Context;

size_t Template::componentCount() const {
    size_t n = 0;
    for (auto& node : nodes_) n += node.components.size();
    return n;
}

std::vector<SceneObject*> Template::Build(World& world, Transform* parent) const {
    std::vector<SceneObject*> objs;
    objs.reserve(nodes_.size());
    // Ends the build even if a component's constructor throws, so later objects still wake.
    struct BuildScope {
        World& w;
        explicit BuildScope(World& world) : w(world) { w.BeginBuild(); }
        ~BuildScope() { w.EndBuild(); }
    } scope(world);
    for (const Node& n : nodes_) {
        // A parent must come before its children in nodes_, because it is looked up among the
        // objects already built.
        Transform* p = n.parent < 0 ? parent : &objs[static_cast<size_t>(n.parent)]->transform();
        SceneObject& o = world.CreateObject(n.name, p);
        o.tag = n.tag;
        o.layer = n.layer;
        o.transform().SetLocalPosition(n.position);
        o.transform().SetLocalRotation(n.rotation);
        o.transform().SetLocalScale(n.scale);
        if (!n.active) o.SetActive(false);
        for (const ComponentDesc& d : n.components) {
            Component* c = d.type->add(o);
            if (!d.enabled) c->SetEnabled(false);
        }
        objs.push_back(&o);
    }
    // Fields last, so references find every object and component of the copy.
    for (size_t i = 0; i < nodes_.size(); ++i) {
        const Node& n = nodes_[i];
        SceneObject* o = objs[i];
        for (size_t k = 0; k < n.components.size(); ++k) {
            const ComponentDesc& d = n.components[k];
            // With base 5, a reference to node 2 of its own template means objs[7].
            Context ctx{objs.data(), d.base};
            // Slot k matches descriptor k as long as each add above appended one component to an
            // object that started with none.
            void* target = o->components()[k].get();
            for (const Apply& a : d.fields) a(target, ctx);
        }
    }
    return objs;
}

}  // namespace engine
