#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "engine/core/Math.h"

namespace engine {

class NetworkedObject;
class SceneObject;
class Template;
class World;

// The templates the host may spawn by name: each peer builds its own copy from the template id on the wire.
class TemplateRegistry {
public:
    using Factory = std::function<SceneObject*(World&, Vector3, Quaternion)>;
    struct Entry {
        std::string name;
        Factory factory;
    };

    void Register(const std::string& name, Factory factory);
    /// A content template; copies named after its root object are recognised as made from it.
    void Register(const Template& t, const std::string& name);
    bool Has(const std::string& name) const;
    const Entry* Find(uint32_t id) const;
    const Entry* Find(const std::string& name) const;
    /// The template id of an object made from a registered template (0 when none fits).
    uint32_t IdOf(const NetworkedObject& obj) const;

private:
    std::unordered_map<uint32_t, Entry> templates_;
    std::unordered_map<std::string, std::string> rootNames_;  // root object name → template name
};

}  // namespace engine
