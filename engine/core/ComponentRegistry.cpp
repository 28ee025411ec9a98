#include "engine/core/ComponentRegistry.h"

#include <typeindex>

#include "engine/core/Component.h"

namespace engine {

ComponentRegistry& ComponentRegistry::Get() {
    static ComponentRegistry registry;
    return registry;
}

void ComponentRegistry::Add(ComponentType type) {
    if (Find(type.name)) return;
    types_.push_back(std::move(type));
}

const ComponentType* ComponentRegistry::Find(std::string_view name) const {
    for (auto& t : types_)
        if (t.name == name) return &t;
    return nullptr;
}

const ComponentType* ComponentRegistry::Find(const std::type_info& type) const {
    for (auto& t : types_)
        if (*t.type == type) return &t;
    return nullptr;
}

namespace detail {
std::string ShortTypeName(std::string_view qualified) {
    size_t p = qualified.rfind("::");
    return std::string(p == std::string_view::npos ? qualified : qualified.substr(p + 2));
}
}  // namespace detail

}  // namespace engine
