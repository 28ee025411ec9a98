/*
 * Keeps the component types in a vector and finds them by content name or C++ type with a linear
 * search, where no match gives nullptr. Add looks the name up first, so each name maps to one
 * type.
 */
#include "engine/core/ComponentRegistry.h"

#include <cstdio>
#include <typeindex>

#include "engine/core/Component.h"

namespace engine {

// Built on the first call, so registrations that run while other files' statics are initialised
// find it ready.
ComponentRegistry& ComponentRegistry::Get() {
    static ComponentRegistry registry;
    return registry;
}

void ComponentRegistry::Add(ComponentType type) {
    if (const ComponentType* old = Find(type.name)) {
        // Two C++ types under one content name would make content build the wrong one: keep the first, say so.
        if (*old->type != *type.type)
            std::fprintf(stderr, "[error] component name \"%s\" is registered by two types (%s and %s); "
                                 "give one a name with ENGINE_COMPONENT_NAMED\n",
                         type.name.c_str(), old->type->name(), type.type->name());
        // The newcomer is dropped in both cases; registering the same type again is silent.
        return;
    }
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
