#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/Object.h"
#include "engine/core/Transform.h"

namespace engine {

class Component;
class World;

namespace detail {
/// Which per-step hooks T overrides (bits of Component::HookBits); the World skips the others.
template <class T>
unsigned char HookMaskOf();
}  // namespace detail

/// A named node of the scene: tag, layer, active flag, one Transform, components, children.
/// Created and owned by the World (World::CreateObject, Instantiate); destroyed with World::Destroy.
class SceneObject : public Object {
public:
    ~SceneObject() override;

    std::string name;             ///< display and path name
    std::string tag = "Untagged"; ///< searched by World::FindWithTag
    int layer = 0;                ///< 0..31, used by physics filters and cameras

    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }
    World& world() const { return *world_; }

    bool activeSelf() const { return activeSelf_; }
    /// Active and every ancestor active.
    bool activeInHierarchy() const { return activeInHierarchy_; }
    /// Activating wakes and enables its components; deactivating disables them and stops their routines.
    void SetActive(bool active);
    bool CompareTag(std::string_view t) const { return tag == t; }
    /// True when the object is scheduled for destruction at the end of this frame.
    bool destroyPending() const { return destroyPending_; }
    /// False for objects kept across scene loads (World::KeepAcrossScenes).
    bool boundToScene() const { return boundToScene_; }

    /// Adds a component of type T (constructed with T()); it wakes at once when the object is active.
    template <class T>
    T* AddComponent() {
        static_assert(std::is_base_of_v<Component, T>, "AddComponent needs a Component type");
        auto owned = std::make_unique<T>();
        T* raw = owned.get();
        raw->hookMask_ = detail::HookMaskOf<T>();
        Attach(std::unique_ptr<Component>(std::move(owned)));
        return raw;
    }
    /// First component of type T (or derived) on this object, enabled or not; nullptr if none.
    template <class T>
    T* GetComponent() const {
        if constexpr (std::is_same_v<T, Transform>) {
            return const_cast<Transform*>(&transform_);
        } else {
            for (auto& c : components_)
                if (auto* t = dynamic_cast<T*>(c.get())) return t;
            return nullptr;
        }
    }
    template <class T>
    bool TryGetComponent(T*& out) const { out = GetComponent<T>(); return out != nullptr; }
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        return out;
    }
    /// This object first, then descendants depth-first in child order; only active objects unless asked.
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy_) return nullptr;
        if (auto* t = GetComponent<T>()) return t;
        for (Transform* child : transform_.children())
            if (auto* t = child->sceneObject().GetComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        CollectInChildren<T>(out, includeInactive);
        return out;
    }
    /// This object first, then upwards; only active objects unless asked.
    template <class T>
    T* GetComponentInParent(bool includeInactive = false) const {
        for (const Transform* t = &transform_; t; t = t->parent()) {
            const SceneObject& o = t->sceneObject();
            if (!includeInactive && !o.activeInHierarchy_) continue;
            if (auto* c = o.GetComponent<T>()) return c;
        }
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponentsInParent(bool includeInactive = false) const {
        std::vector<T*> out;
        for (const Transform* t = &transform_; t; t = t->parent()) {
            const SceneObject& o = t->sceneObject();
            if (!includeInactive && !o.activeInHierarchy_) continue;
            for (auto* c : o.GetComponents<T>()) out.push_back(c);
        }
        return out;
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    SceneObject(World& world, std::string name);  ///< use World::CreateObject

private:
    friend class World;
    friend class Transform;
    void Attach(std::unique_ptr<Component> c);
    template <class T>
    void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
        if (!includeInactive && !activeInHierarchy_) return;
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        for (Transform* child : transform_.children())
            child->sceneObject().CollectInChildren<T>(out, includeInactive);
    }

    World* world_;
    Transform transform_;
    std::vector<std::unique_ptr<Component>> components_;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = true;
    bool destroyPending_ = false;
    bool boundToScene_ = true;
    bool woken_ = false;      // components got their wake-up pass (false while a template is being built)
    size_t index_ = 0;        // slot in World::objects_
};

}  // namespace engine
