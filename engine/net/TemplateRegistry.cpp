/*
 * Maps template names to the factories that build them, keyed by a hash of the name. That hash is
 * the id sent in spawn messages, so peers need the same names registered but never exchange a
 * table. IdOf goes the other way, from an object to its id.
 */
#include "engine/net/TemplateRegistry.h"

#include "engine/content/Template.h"
#include "engine/core/World.h"
#include "engine/net/NetworkedObject.h"
#include "engine/net/Protocol.h"

namespace engine {

namespace {
uint32_t HashName(const std::string& s) { return Protocol::HashName(s.data(), s.size()); }
}  // namespace

void TemplateRegistry::Register(const std::string& name, Factory factory) { templates_[HashName(name)] = {name, std::move(factory)}; }

void TemplateRegistry::Register(const Template& t, const std::string& name) {
    // Only a pointer is kept, so the template must outlive its entry.
    const Template* target = &t;
    Register(name, [target](World& w, Vector3 p, Quaternion r) { return w.Instantiate(*target, p, r); });
    // Copies are named after the template's root object; that is how a copy made by game code is recognised.
    if (!t.nodes().empty()) rootNames_.emplace(t.nodes().front().name, name);
}

bool TemplateRegistry::Has(const std::string& name) const { return templates_.count(HashName(name)) != 0; }

const TemplateRegistry::Entry* TemplateRegistry::Find(uint32_t id) const {
    auto it = templates_.find(id);
    return it == templates_.end() ? nullptr : &it->second;
}

const TemplateRegistry::Entry* TemplateRegistry::Find(const std::string& name) const { return Find(HashName(name)); }

uint32_t TemplateRegistry::IdOf(const NetworkedObject& obj) const {
    std::string name = obj.templateName;
    if (name.empty()) {
        name = obj.sceneObject().name;
        // Copies are often named after their template with a suffix.
        for (const char* suffix : {" (Clone)", "(Clone)"}) {
            // The longer suffix is tried first: "Crate (Clone)" becomes "Crate", where the shorter
            // one would leave a trailing space.
            const std::string s = suffix;
            if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) name.resize(name.size() - s.size());
        }
    }
    uint32_t id = HashName(name);
    // A direct template name wins over a root object's name.
    if (templates_.count(id)) return id;
    auto root = rootNames_.find(name);
    if (root == rootNames_.end()) return 0;
    id = HashName(root->second);
    return templates_.count(id) ? id : 0;
}

}  // namespace engine
