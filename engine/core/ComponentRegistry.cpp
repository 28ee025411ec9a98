#include "engine/core/ComponentRegistry.h"

#include <cxxabi.h>

#include <algorithm>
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

namespace {
// The public base classes of a class type, read from its run-time type information (the C++ ABI's class type
// descriptions: one base, or several with their access flags).
void CollectPublicBases(const std::type_info& type, std::vector<const std::type_info*>& out) {
    auto add = [&](const std::type_info* base) {
        if (std::find_if(out.begin(), out.end(), [&](const std::type_info* t) { return *t == *base; }) == out.end())
            out.push_back(base);
        CollectPublicBases(*base, out);
    };
    if (auto* single = dynamic_cast<const abi::__si_class_type_info*>(&type)) {
        add(single->__base_type);
    } else if (auto* multiple = dynamic_cast<const abi::__vmi_class_type_info*>(&type)) {
        for (unsigned i = 0; i < multiple->__base_count; ++i) {
            const abi::__base_class_type_info& b = multiple->__base_info[i];
            if (b.__offset_flags & abi::__base_class_type_info::__public_mask) add(b.__base_type);
        }
    }
}
}  // namespace

bool ComponentType::IsA(const std::type_info& other) const {
    if (type && *type == other) return true;
    return std::any_of(bases.begin(), bases.end(), [&](const std::type_info* b) { return *b == other; });
}

void ComponentRegistry::Add(ComponentType type) {
    if (type.type && type.bases.empty()) CollectPublicBases(*type.type, type.bases);
    if (const ComponentType* old = Find(type.name)) {
        // Two C++ types under one content name would make content build the wrong one: keep the first, say so.
        if (*old->type != *type.type)
            std::fprintf(stderr, "[error] component name \"%s\" is registered by two types (%s and %s); "
                                 "give one a name with ENGINE_COMPONENT_NAMED\n",
                         type.name.c_str(), old->type->name(), type.type->name());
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
