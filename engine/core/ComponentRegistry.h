#pragma once
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "engine/core/FieldList.h"

namespace engine {

class Component;
class SceneObject;

/// What the content loader knows about one component type.
struct ComponentType {
    std::string name;                          ///< JSON "type" and TypeName()
    const std::type_info* type = nullptr;
    Component* (*add)(SceneObject&) = nullptr; ///< adds a fresh instance to an object
    const RecordInfo* (*fields)() = nullptr;
    /// Every public base class of the type, nearest first (filled in when the type is registered)
    std::vector<const std::type_info*> bases;

    /// True when this type is `other` or derives from it publicly (what a reference field of `other` accepts)
    bool IsA(const std::type_info& other) const;
};

/// Every component type registered with ENGINE_COMPONENT, by name and by C++ type.
class ComponentRegistry {
public:
    static ComponentRegistry& Get();
    const ComponentType* Find(std::string_view name) const;
    const ComponentType* Find(const std::type_info& type) const;
    const std::vector<ComponentType>& all() const { return types_; }
    /// Registers T under name (namespace qualifiers stripped); the same name twice keeps the first.
    void Add(ComponentType type);

    template <class T>
    static bool Register(std::string_view name);

private:
    std::vector<ComponentType> types_;
};

namespace detail {
/// "engine::Rigidbody" → "Rigidbody".
std::string ShortTypeName(std::string_view qualified);
}

}  // namespace engine

#define RL_CONCAT_INNER(a, b) a##b
#define RL_CONCAT(a, b) RL_CONCAT_INNER(a, b)

/// In the component's .cpp, at namespace scope: registers its type name, factory and Fields.
#define ENGINE_COMPONENT(T) \
    [[maybe_unused]] static const bool RL_CONCAT(rl_component_registered_, __LINE__) = \
        ::engine::ComponentRegistry::Register<T>(::engine::detail::ShortTypeName(#T))
/// Same, under an explicit content name.
#define ENGINE_COMPONENT_NAMED(T, NAME) \
    [[maybe_unused]] static const bool RL_CONCAT(rl_component_registered_, __LINE__) = \
        ::engine::ComponentRegistry::Register<T>(NAME)
