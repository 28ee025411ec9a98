/*
 * Forwards a component's requests to the World of its object, with the component itself as the
 * owner of its routines and delayed calls. Since world() goes through the object, these calls need
 * a component that is already attached to one. TypeName asks the registry instead and keeps its
 * own table of names for unregistered types.
 */
#include "engine/core/Component.h"

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <typeindex>

#include "engine/core/World.h"

namespace engine {

Component::~Component() = default;

void Component::SetEnabled(bool on) { world().SetComponentEnabled(*this, on); }

const char* Component::TypeName() const {
    if (const ComponentType* t = ComponentRegistry::Get().Find(typeid(*this))) return t->name.c_str();
    // Unregistered: the demangled C++ name, computed once per type.
    static std::mutex mutex;
    static std::map<std::type_index, std::string> names;
    std::lock_guard<std::mutex> lock(mutex);
    // Map nodes do not move and no entry is erased, so the returned c_str() outlives the lock.
    auto [it, inserted] = names.try_emplace(std::type_index(typeid(*this)));
    if (inserted) {
        int status = 0;
        char* d = abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, &status);
        it->second = detail::ShortTypeName(d && status == 0 ? d : typeid(*this).name());
        std::free(d);
    }
    return it->second.c_str();
}

RoutineHandle Component::StartRoutine(Routine r) { return world().routines().Start(std::move(r), this); }
void Component::StopRoutine(RoutineHandle h) { world().routines().Stop(h); }
void Component::StopAllRoutines() { world().routines().StopAll(this); }
void Component::Invoke(std::function<void()> fn, float seconds) {
    world().routines().Invoke(this, std::move(fn), seconds);
}
void Component::CancelInvokes() { world().routines().CancelInvokes(this); }
bool Component::IsInvoking() const { return world().routines().IsInvoking(const_cast<Component*>(this)); }

}  // namespace engine
