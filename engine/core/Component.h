#pragma once
#include <concepts>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/FieldList.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/core/Ref.h"
#include "engine/core/Routine.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"

namespace engine {

struct Contact;   // defined by engine/physics
class Collider;   // defined by engine/physics
class World;

/// A behaviour attached to a SceneObject. The World calls the hooks in the frame order:
/// OnCreate when the object first becomes active, OnEnable/OnDisable as it is switched, OnStart once before its
/// first physics step or frame, OnPhysicsStep every fixed step, OnFrame every frame, OnAfterAnimation after
/// animation, OnDestroy at the end of the frame of its destruction. Hooks run only while active and enabled.
class Component : public Object {
public:
    Component() = default;
    ~Component() override;

    SceneObject& sceneObject() const { return *object_; }
    Transform& transform() const { return object_->transform(); }
    World& world() const { return object_->world(); }
    const std::string& name() const { return object_->name; }
    const std::string& tag() const { return object_->tag; }
    bool CompareTag(std::string_view t) const { return object_->CompareTag(t); }

    bool enabled() const { return enabled_; }
    void SetEnabled(bool on);
    bool isActiveAndEnabled() const { return enabled_ && object_->activeInHierarchy(); }
    /// Registered content name of this type ("MotoController"); the C++ name when unregistered.
    virtual const char* TypeName() const;

    template <class T> T* GetComponent() const { return object_->GetComponent<T>(); }
    template <class T> bool TryGetComponent(T*& out) const { return object_->TryGetComponent<T>(out); }
    template <class T> std::vector<T*> GetComponents() const { return object_->GetComponents<T>(); }
    template <class T> T* GetComponentInChildren(bool includeInactive = false) const { return object_->GetComponentInChildren<T>(includeInactive); }
    template <class T> std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const { return object_->GetComponentsInChildren<T>(includeInactive); }
    template <class T> T* GetComponentInParent(bool includeInactive = false) const { return object_->GetComponentInParent<T>(includeInactive); }
    template <class T> std::vector<T*> GetComponentsInParent(bool includeInactive = false) const { return object_->GetComponentsInParent<T>(includeInactive); }

    // Hooks.
    virtual void OnCreate() {}
    virtual void OnEnable() {}
    virtual void OnDisable() {}
    virtual void OnStart() {}
    virtual void OnPhysicsStep() {}
    virtual void OnFrame() {}
    virtual void OnAfterAnimation() {}
    virtual void OnDestroy() {}
    virtual void OnContactBegin(const Contact&) {}
    virtual void OnContactStay(const Contact&) {}
    virtual void OnContactEnd(const Contact&) {}
    virtual void OnTriggerEnter(Collider&) {}
    virtual void OnTriggerExit(Collider&) {}
    virtual void OnFocus(bool /*focused*/) {}

    // Routines and delayed calls (owned by this component: they die with it).
    /// Runs r at once up to its first wait; it resumes in later routine phases.
    RoutineHandle StartRoutine(Routine r);
    void StopRoutine(RoutineHandle h);
    void StopAllRoutines();
    /// Calls fn after `seconds` of scaled time.
    void Invoke(std::function<void()> fn, float seconds);
    void CancelInvokes();
    bool IsInvoking() const;

    /// True once OnStart ran.
    bool started() const { return started_; }

    enum HookBits : unsigned char { kPhysicsStepHook = 1, kFrameHook = 2, kAfterAnimationHook = 4 };
    /// Per-step hooks this type overrides (the frame loop calls only those).
    unsigned char hookMask() const { return hookMask_; }

private:
    friend class SceneObject;
    friend class World;
    SceneObject* object_ = nullptr;
    bool enabled_ = true;
    bool created_ = false;       // OnCreate ran
    bool started_ = false;       // OnStart ran
    bool startQueued_ = false;   // in the World's pending-start list
    bool destroyPending_ = false;
    int activeIndex_ = -1;       // slot in the World's list of active components
    unsigned char hookMask_ = 0xff;
};

namespace detail {
// &T::Hook names Component::Hook (and has its type) exactly when T does not override it. A hook that is
// overridden but not accessible from here counts as overridden.
template <class T>
unsigned char HookMaskOf() {
    unsigned char m = 0;
    if constexpr (!requires { { &T::OnPhysicsStep } -> std::same_as<void (Component::*)()>; }) m |= Component::kPhysicsStepHook;
    if constexpr (!requires { { &T::OnFrame } -> std::same_as<void (Component::*)()>; }) m |= Component::kFrameHook;
    if constexpr (!requires { { &T::OnAfterAnimation } -> std::same_as<void (Component::*)()>; }) m |= Component::kAfterAnimationHook;
    return m;
}
}  // namespace detail

template <class T>
bool ComponentRegistry::Register(std::string_view name) {
    static_assert(std::is_base_of_v<Component, T>, "ENGINE_COMPONENT needs a Component type");
    ComponentType t;
    t.name = std::string(name);
    t.type = &typeid(T);
    t.add = [](SceneObject& o) -> Component* { return o.AddComponent<T>(); };
    t.fields = &RecordInfoOf<T>;
    Get().Add(std::move(t));
    return true;
}

}  // namespace engine
